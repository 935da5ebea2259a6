#pragma once

// A plain TCP connection for clients that frame their own bytes, and the bare connect
// test that tells whether anything listens on an address. Messages are the system's
// error text, so callers can put it behind their own sentence.

#include "platform/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirrowvale::platform {

// One open TCP connection, closed when the object goes.
class TcpStream {
  public:
    // Resolves the host (a name, an IPv4 address, or an IPv6 address with or without its
    // brackets) and tries every address it gives in turn until one connects. The connect
    // has no time-out of its own: the system's default applies.
    static Result<TcpStream> connect(std::string_view host, std::uint16_t port);

    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // Bounds each read and each write that makes no progress. False when the system
    // refuses the setting; the connection then works without it.
    bool set_io_timeout(std::chrono::milliseconds timeout);

    // Writes every byte; a write interrupted by a signal is repeated.
    Result<void> write_all(std::string_view bytes);

    // Everything the peer sends until it closes its side. A read that times out fails.
    Result<std::string> read_to_end();

    // Ends both directions of the connection; a read or write waiting on it, on another
    // thread too, returns at once. The connection stays open until the object goes.
    void shut_down();

  private:
    explicit TcpStream(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// Whether a TCP connection to the host and port opens within the time-out, which bounds
// all of the host's addresses together (the name lookup itself excepted). The connection
// is closed at once and nothing is sent; every failure is "no".
bool tcp_port_answers(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout);

} // namespace mirrowvale::platform
