/*
 * Fixes the host to IPv4 loopback and leaves connecting and timing to tcp_port_answers.
 */
#include "platform/port_probe.h"

#include "platform/tcp_socket.h"

namespace mirrowvale::platform {

bool loopback_port_answers(std::uint16_t port, std::chrono::milliseconds timeout) {
    return tcp_port_answers("127.0.0.1", port, timeout);
}

} // namespace mirrowvale::platform
