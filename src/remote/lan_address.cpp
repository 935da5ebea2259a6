/*
 * Finds the IPv4 address this machine sends from by asking the routing table: a UDP socket is
 * bound to no particular address, connected to the probe address, then asked for its local name.
 * The connect has to come before that question, since until then the socket's local address is
 * still the unspecified one. A step that fails returns the fallback text.
 */
#include "remote/lan_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirrowvale::remote {

namespace {

// Closes the probe socket on every path out.
class UdpSocket {
  public:
    UdpSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    // A copy would close the same descriptor a second time.
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

  private:
    int m_fd;
};

} // namespace

std::string find_lan_address(std::string_view probe_address, int probe_port) {
    const std::string fallback(kLanFallbackAddress);
    UdpSocket probe;
    if (probe.fd() < 0)
        return fallback;

    // The port stays zero, so the system picks a free one.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(probe.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        return fallback;

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(probe_port));
    if (::inet_pton(AF_INET, std::string(probe_address).c_str(), &target.sin_addr) != 1)
        return fallback;
    // Connecting a datagram socket only chooses the route; no packet leaves the machine.
    if (::connect(probe.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return fallback;

    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(probe.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET)
        return fallback;
    const uint32_t host_order = ntohl(local.sin_addr.s_addr);
    if ((host_order >> 24) == 127 || host_order == INADDR_ANY)
        return fallback;
    char text[INET_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        return fallback;
    return text;
}

} // namespace mirrowvale::remote
