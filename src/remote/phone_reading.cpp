// How a phone connection reads: each request's line, headers and body within the request
// deadline and the limits of phone_limits.h, a body the route does not take read and
// dropped, and a moment's winding down after the answer of a connection that closes.

#include "remote/phone_connection.h"

#include <limits>

namespace mirrowvale::remote {

namespace {

using namespace std::chrono_literals;

// How long, and how much, a connection that is being closed may still send before it is
// cut: what it sends is dropped, and waiting lets it read the answer before the close
// resets it. The bytes are as many as the largest body, so a phone whose body was refused
// at its headers can send the rest and still read the answer; a client that goes on
// sending at full speed is cut there, at once.
constexpr auto kLingerLimit = 2s;
constexpr size_t kLingerByteLimit = kPhoneBodyLimit;

} // namespace

void PhoneConnection::read_next() {
    if (m_run->stopping)
        return close_now();
    use(PlaceUse::AwaitingHead);
    m_header.emplace();
    m_header->header_limit(kHeaderLimit);
    // A declared length is judged once the request's route and credentials are known; the
    // parser that then reads the body keeps the limit.
    m_header->body_limit(std::numeric_limits<std::uint64_t>::max());
    // The whole request, line, headers and body, must be in by this time, however it
    // trickles in. The header section needs no check of its own against a client that
    // sends without pause (see read_rest): it ends, or is refused, within one read buffer.
    m_deadline = ConnectionClock::now() + m_run->options.bounds.request_deadline;
    m_stream.expires_at(m_deadline);
    http::async_read_header(
        m_stream, m_buffer, *m_header,
        [self = shared_from_this()](beast::error_code error, size_t) { self->on_header(error); });
}

// The body of a request whose route takes it, within the body limit.
void PhoneConnection::read_body(std::function<void(beast::error_code)> then) {
    use(PlaceUse::ReadingBody);
    m_body.emplace(std::move(*m_header));
    m_header.reset();
    m_body->body_limit(kPhoneBodyLimit);
    read_rest(*m_body, std::move(then));
}

// Reads and drops whatever body the request carries, within the body limit, then carries
// on; over the limit the answer is 413 instead, at once for a declared length.
void PhoneConnection::drop_body(std::function<void()> then) {
    if (m_header->is_done())
        return then();
    if (const auto length = m_header->content_length(); length && *length > kPhoneBodyLimit)
        return refuse(length_refusal());
    use(PlaceUse::DroppingBody);
    m_dropped.emplace(std::move(*m_header));
    m_header.reset();
    m_dropped->body_limit(kPhoneBodyLimit);
    read_rest(*m_dropped, [self = shared_from_this(), then = std::move(then)](beast::error_code error) {
        self->m_dropped.reset();
        if (error == http::error::body_limit)
            return self->refuse(length_refusal());
        if (error)
            return self->close_now();
        then();
    });
}

void PhoneConnection::drop_body_then(PhoneAnswer answer) {
    drop_body([self = shared_from_this(), answer = std::move(answer)]() mutable {
        self->answer(std::move(answer));
    });
}

// Reads the rest of the request into `parser`, one read at a time, then calls `then` with
// the outcome. The stream's timer does not hold the deadline against a client that never
// pauses: a read that finds bytes waiting completes before the expired timer is delivered,
// the stream takes that timer for a stale one and arms it anew for the next read, and so on
// for as long as bytes keep coming. So the deadline is also checked here, between reads,
// each of which takes at most one read buffer.
template <typename Parser>
void PhoneConnection::read_rest(Parser& parser, std::function<void(beast::error_code)> then) {
    if (parser.is_done())
        return then(beast::error_code());
    if (ConnectionClock::now() >= m_deadline)
        return then(beast::error_code(beast::error::timeout));
    http::async_read_some(m_stream, m_buffer, parser,
                          [self = shared_from_this(), &parser,
                           then = std::move(then)](beast::error_code error, size_t) mutable {
                              if (error)
                                  return then(error);
                              self->read_rest(parser, std::move(then));
                          });
}

// Stops sending, then drops what the client still sends for a moment, so it reads the
// answer before the socket goes. Time and bytes are checked between reads as well, for the
// reason read_rest gives.
void PhoneConnection::linger() {
    use(PlaceUse::WindingDown);
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    m_deadline = ConnectionClock::now() + kLingerLimit;
    m_stream.expires_at(m_deadline);
    m_lingered = 0;
    linger_more();
}

void PhoneConnection::linger_more() {
    if (m_lingered >= kLingerByteLimit || ConnectionClock::now() >= m_deadline)
        return close_now();
    m_stream.async_read_some(asio::buffer(m_run->dropped_bytes),
                             [self = shared_from_this()](beast::error_code error, size_t got) {
                                 if (error)
                                     return self->close_now();
                                 self->m_lingered += got;
                                 self->linger_more();
                             });
}

} // namespace mirrowvale::remote
