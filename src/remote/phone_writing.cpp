// How a phone connection writes its answers: within one write deadline for all of the
// connection's answers, however it asks for them, and only as long as its client takes
// them at the least reading speed (phone_limits.h). An answer's body is sent from where it
// lies, so the fixed answers (the page, the logo) are never copied for a client, however
// many ask for them and however slowly they read.

#include "remote/phone_connection.h"

#include <algorithm>

namespace mirrowvale::remote {

// An answer after which the connection closes, because the rest of the request was not
// read (or cannot be trusted to end where it says).
void PhoneConnection::refuse(PhoneAnswer answer) {
    m_keep_alive = false;
    this->answer(std::move(answer));
}

void PhoneConnection::answer(PhoneAnswer answer) {
    auto outgoing = std::make_unique<Outgoing>();
    outgoing->keep_alive = m_keep_alive && !m_run->stopping;
    outgoing->bytes = answer.shared_body ? std::move(answer.shared_body)
                                         : std::make_shared<const std::string>(std::move(answer.body));
    auto& response = outgoing->response;
    response.version(11);
    response.result(static_cast<unsigned>(answer.status));
    for (auto& [name, value] : answer.headers)
        response.set(name, value);
    if (!answer.content_type.empty())
        response.set(http::field::content_type, answer.content_type);
    response.set("X-Content-Type-Options", "nosniff");
    if (m_api)
        response.set(http::field::cache_control, "no-store");
    response.keep_alive(outgoing->keep_alive);
    response.content_length(outgoing->bytes->size());
    // A HEAD answer names the length of the body it leaves out.
    if (!m_head_only)
        response.body() = {outgoing->bytes->data(), outgoing->bytes->size()};
    outgoing->serializer.emplace(response);
    m_outgoing = std::move(outgoing);

    use(PlaceUse::Writing);
    m_taken = 0;
    m_window_start = m_place.since;
    m_window_goal = window_bytes();
    write_more();
}

// The client must take what a reading window asks of it by the window's end, and the
// connection's writing time must last; whichever comes first is the time limit of the next
// write. The stream's timer cuts a write that waits past it. One that completes past it,
// which the stream lets through as it does a read (see read_rest), is cut here.
void PhoneConnection::write_more() {
    const auto now = ConnectionClock::now();
    const auto& bounds = m_run->options.bounds;
    const auto window_end = m_window_start + bounds.reading_window;
    if (m_write_time >= bounds.write_deadline || now >= window_end)
        return close_now();
    m_stream.expires_at(std::min(now + (bounds.write_deadline - m_write_time), window_end));
    m_write_began = now;
    http::async_write_some(m_stream, *m_outgoing->serializer,
                           [self = shared_from_this()](beast::error_code error, size_t bytes) {
                               self->on_written(error, bytes);
                           });
}

void PhoneConnection::on_written(beast::error_code error, size_t bytes) {
    const auto now = ConnectionClock::now();
    m_write_time += now - m_write_began;
    if (error)
        return close_now();
    if (bytes > 0) {
        // The client took some of it: the place is in use.
        m_place.since = now;
        m_taken += bytes;
    }
    if (m_outgoing->serializer->is_done()) {
        const bool keep_alive = m_outgoing->keep_alive;
        m_outgoing.reset();
        if (!keep_alive)
            return linger();
        return read_next();
    }
    if (m_taken >= m_window_goal) {
        m_window_start = now;
        m_window_goal = m_taken + window_bytes();
    }
    write_more();
}

// What a client taking its answer at the least reading speed takes in one window.
size_t PhoneConnection::window_bytes() const {
    const auto& bounds = m_run->options.bounds;
    const auto window_ms = static_cast<size_t>(bounds.reading_window.count());
    return std::max<size_t>(1, bounds.min_reading_speed * window_ms / 1000);
}

} // namespace mirrowvale::remote
