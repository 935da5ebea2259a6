#pragma once

// A phone connection at the level of bytes, for requests no HTTP client would send: a
// header section that never ends, a body in endless chunks, a byte every so often, answers
// read slowly or not at all. It connects to 127.0.0.1, from another loopback address when
// asked, so it can stand for a second client on the network.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace mirrowvale::testing {

// How many whole answers `received` holds, one after another, each its head and the body
// its Content-Length names.
inline size_t whole_answers(std::string_view received) {
    size_t count = 0;
    for (;;) {
        const auto head_end = received.find("\r\n\r\n");
        if (head_end == std::string_view::npos)
            return count;
        size_t length = 0;
        const auto head = received.substr(0, head_end);
        if (const auto at = head.find("Content-Length: "); at != std::string_view::npos)
            length = std::stoul(std::string(head.substr(at + 16, 20)));
        if (received.size() < head_end + 4 + length)
            return count;
        ++count;
        received.remove_prefix(head_end + 4 + length);
    }
}

// A receive buffer as small as the system allows, with a LAN's segment size: a client that
// reads slowly or not at all then holds the server's answer back within moments, as on a
// real network, where on loopback the kernels would take megabytes of it first.
inline constexpr int kSmallReceiveBuffer = 4096;

class RawConnection {
  public:
    explicit RawConnection(int port, const char* source = nullptr, int receive_buffer = 0)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receive_buffer > 0) {
            constexpr int kLanSegment = 1448;
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_MAXSEG, &kLanSegment, sizeof kLanSegment);
        }
        if (source) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &local.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                ADD_FAILURE() << "could not bind " << source;
        }
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() { ::close(m_fd); }

    bool connected() const { return m_connected; }

    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    struct Flood {
        // The server closed or reset the connection before the time was up.
        bool cut_off = false;
        size_t bytes = 0;
    };
    // Sends `piece` over and over, as fast as the server takes it, until the server closes
    // or resets the connection or `limit` has passed.
    Flood flood(std::string_view piece, std::chrono::milliseconds limit) {
        Flood flood;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!flood.cut_off && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_fd, POLLOUT, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const size_t at = flood.bytes % piece.size();
            const auto sent = ::send(m_fd, piece.data() + at, piece.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                flood.bytes += static_cast<size_t>(sent);
            flood.cut_off = (ready.revents & (POLLERR | POLLHUP)) ||
                            (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
        return flood;
    }

    // What the server sends until it closes, or until `limit` has passed.
    std::string read_until_closed(std::chrono::milliseconds limit) {
        return read_while([](std::string_view) { return true; }, limit);
    }

    // One whole answer (its head and the body its Content-Length names), or what came
    // before the server closed or `limit` passed.
    std::string read_answer(std::chrono::milliseconds limit) {
        return read_while([](std::string_view received) { return !is_whole_answer(received); }, limit);
    }

    // What the server sends, read at about `bytes_per_second`, until it closes, `answers`
    // whole answers have come, or `limit` has passed.
    std::string read_at_pace(size_t bytes_per_second, size_t answers, std::chrono::milliseconds limit) {
        std::string received;
        m_closed = false;
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + limit;
        while (!m_closed && whole_answers(received) < answers &&
               std::chrono::steady_clock::now() < deadline) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            const size_t allowed = bytes_per_second * static_cast<size_t>(elapsed.count()) / 1000;
            pollfd ready{m_fd, POLLIN, 0};
            if (allowed <= received.size() || ::poll(&ready, 1, 10) <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            char buffer[16 * 1024];
            const auto got = ::recv(m_fd, buffer, std::min(sizeof buffer, allowed - received.size()), 0);
            if (got <= 0)
                m_closed = true;
            else
                received.append(buffer, static_cast<size_t>(got));
        }
        return received;
    }

    // The server closed the connection within `limit`.
    bool closed_within(std::chrono::milliseconds limit) {
        (void)read_until_closed(limit);
        return m_closed;
    }

    // Whether the last read ended because the server closed.
    bool was_closed() const { return m_closed; }

  private:
    template <typename More> std::string read_while(More more, std::chrono::milliseconds limit) {
        std::string received;
        m_closed = false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (more(received) && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            char buffer[16 * 1024];
            const auto got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                m_closed = true;
                break;
            }
            received.append(buffer, static_cast<size_t>(got));
        }
        return received;
    }

    static bool is_whole_answer(std::string_view received) {
        const auto head_end = received.find("\r\n\r\n");
        if (head_end == std::string_view::npos)
            return false;
        const auto head = received.substr(0, head_end);
        size_t length = 0;
        for (const std::string_view name : {"Content-Length: ", "content-length: "}) {
            if (const auto at = head.find(name); at != std::string_view::npos)
                length = std::stoul(std::string(head.substr(at + name.size(), 20)));
        }
        return received.size() >= head_end + 4 + length;
    }

    int m_fd;
    bool m_connected = false;
    bool m_closed = false;
};

// The status of the first answer in `received`, 0 when there is none.
inline int status_of(std::string_view received) {
    if (!received.starts_with("HTTP/1.1 ") || received.size() < 12)
        return 0;
    return std::stoi(std::string(received.substr(9, 3)));
}

} // namespace mirrowvale::testing
