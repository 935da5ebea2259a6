#include "platform/tcp_socket.h"

#include "platform/files.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace mirrowvale::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Addresses = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

Error last_error() {
    return Error{os_error_text(errno)};
}

// A read or write that runs into its time-out is reported by the system as "try again",
// which would tell the user nothing; it is reported as the time-out it is.
Error io_error(int error_number) {
    if (error_number == EAGAIN || error_number == EWOULDBLOCK)
        return Error{os_error_text(ETIMEDOUT)};
    return Error{os_error_text(error_number)};
}

Result<Addresses> look_up(std::string_view host, std::uint16_t port) {
    // An address text writes an IPv6 address in brackets, so that its colons are not
    // taken for the port's; the system's lookup wants the address without them.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(std::string(host).c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status == EAI_SYSTEM)
        return last_error();
    if (status != 0)
        return Error{::gai_strerror(status)};
    return Addresses(found, &::freeaddrinfo);
}

// Waits for a connect in progress to end. Without a deadline it waits as long as the
// system keeps trying, just as a blocking connect would.
Result<void> wait_connected(int fd, std::optional<Clock::time_point> deadline) {
    pollfd waiting{fd, POLLOUT, 0};
    for (;;) {
        int wait_ms = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0)
                return Error{os_error_text(ETIMEDOUT)};
            wait_ms = static_cast<int>(left.count());
        }
        int ready = ::poll(&waiting, 1, wait_ms);
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR)
            return last_error();
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return last_error();
    if (error != 0)
        return Error{os_error_text(error)};
    return {};
}

// The connect itself never blocks, so that a signal or a deadline cannot leave it half
// done; the connected socket is made blocking again for the reads and writes.
Result<int> connect_one(const addrinfo& address, std::optional<Clock::time_point> deadline) {
    UniqueFd socket(
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (socket.get() < 0)
        return last_error();
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            return last_error();
        TRY(wait_connected(socket.get(), deadline));
    }
    int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return last_error();
    return socket.release();
}

// A host can name several addresses (localhost is often ::1 and 127.0.0.1), and the
// server may listen on only one of them; the error of the last attempt is the one told.
Result<int> connect_first(std::string_view host, std::uint16_t port,
                          std::optional<Clock::time_point> deadline) {
    auto addresses = TRY(look_up(host, port));
    Error last{os_error_text(EADDRNOTAVAIL)};
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
        auto fd = connect_one(*address, deadline);
        if (fd)
            return *fd;
        last = fd.error();
    }
    return last;
}

} // namespace

Result<TcpStream> TcpStream::connect(std::string_view host, std::uint16_t port) {
    int fd = TRY(connect_first(host, port, std::nullopt));
    return TcpStream(fd);
}

TcpStream::TcpStream(TcpStream&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

TcpStream::~TcpStream() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TcpStream::set_io_timeout(std::chrono::milliseconds timeout) {
    // A zero time-out means "wait for ever" to the system, so the shortest one it can
    // keep stands in for it.
    auto micros = std::max<std::chrono::microseconds::rep>(
        std::chrono::duration_cast<std::chrono::microseconds>(timeout).count(), 1);
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(micros / 1'000'000);
    limit.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    bool reads = ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
    bool writes = ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
    return reads && writes;
}

Result<void> TcpStream::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // A peer that has gone must give an error here, not a SIGPIPE that ends the program.
        ssize_t put = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return io_error(errno);
        }
        if (put == 0)
            return Error{"the connection accepted no more bytes"};
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return {};
}

Result<std::string> TcpStream::read_to_end() {
    std::string received;
    char block[16 * 1024];
    for (;;) {
        ssize_t got = ::recv(m_fd, block, sizeof block, 0);
        if (got == 0)
            return received;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return io_error(errno);
        }
        received.append(block, static_cast<size_t>(got));
    }
}

void TcpStream::shut_down() {
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

bool tcp_port_answers(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout) {
    auto fd = connect_first(host, port, Clock::now() + timeout);
    if (!fd)
        return false;
    ::close(*fd);
    return true;
}

} // namespace mirrowvale::platform
