#include "remote/phone_http.h"

#include "platform/descriptor_limit.h"
#include "platform/descriptors.h"
#include "platform/files.h"
#include "platform/memory_tuning.h"
#include "remote/phone_assets.h"
#include "remote/phone_connection.h"
#include "remote/phone_routes.h"
#include "json/strict_reader.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <future>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace mirrowvale::remote {

namespace {

using namespace std::chrono_literals;

// A request that is not HTTP as the parser reads it (a byte that no header value may
// hold, say), as opposed to a connection that ended or ran out of time.
bool is_malformed(const beast::error_code& error) {
    return error && error.category() == http::make_error_code(http::error::bad_value).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

std::optional<std::string> first_header(const http::request<http::empty_body>& request,
                                        std::string_view name) {
    const auto found = request.find(beast::string_view(name.data(), name.size()));
    if (found == request.end())
        return std::nullopt;
    return std::string(found->value());
}

PhoneHeaders phone_headers(const http::request<http::empty_body>& request) {
    return {first_header(request, "Authorization"), first_header(request, "X-Mirrowvale-Device")};
}

// A posted body's route: the strict reader caps nesting, so no body can exhaust the stack;
// the route body then reads its record from the same text.
void post_answer(const RemoteRouteState& state, const PhoneHeaders& headers, PhoneRoute route,
                 const std::string& body, PhoneReply reply) {
    if (auto parsed = json::read_strict(body); !parsed)
        return reply(
            plain_refusal(400, "Failed to parse the request body as JSON: " + parsed.error().message));
    if (route == PhoneRoute::Pair)
        return handle_remote_pair(state, headers, body, std::move(reply));
    if (route == PhoneRoute::Message)
        return handle_remote_message(state, headers, body, std::move(reply));
    handle_remote_mutate(state, headers, body, std::move(reply));
}

// A body's part of the budget, given back as soon as its route is done with the body: once
// the route has read its record from it, or when the route answers, whichever comes first,
// on whatever thread. Given back only when the worker lets go of the route, the part would
// come back a moment after the answer, so a phone's next body could find it still taken.
class BodyLease {
  public:
    explicit BodyLease(BodyBudget::Hold hold) : m_hold(std::move(hold)) {}
    void give_back() {
        if (!m_given.exchange(true))
            m_hold.reset();
    }

  private:
    std::optional<BodyBudget::Hold> m_hold;
    std::atomic<bool> m_given{false};
};

} // namespace

asio::thread_pool& route_workers() {
    static asio::thread_pool pool(4);
    return pool;
}

PhoneServer::Run::Run(RemoteRouteState route_state, const PhoneServerOptions& server_options)
    : state(std::move(route_state)), options(server_options),
      places(
          server_options.bounds.max_connections.value_or(connection_limit_for(platform::descriptor_limit())),
          server_options.bounds.max_client_connections, kUnreadAfter),
      waiting(server_options.bounds.max_waiting_requests), body_budget(server_options.bounds.body_budget) {}

PhoneConnection::PhoneConnection(std::shared_ptr<PhoneServer::Run> run, tcp::socket socket)
    : m_run(std::move(run)), m_stream(std::move(socket)) {
    beast::error_code ignored;
    m_local_address = m_stream.socket().local_endpoint(ignored).address().to_string();
    m_stream.socket().set_option(tcp::no_delay(true), ignored);
}

PhoneConnection::~PhoneConnection() {
    // The last of a crowd: what its connections took goes back to the system, off the
    // server's thread, since handing it back walks the allocator's heaps.
    if (m_run->places.leave(this))
        asio::post(route_workers(), [] { platform::return_free_memory(); });
}

void PhoneConnection::start() {
    asio::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->read_next(); });
}

void PhoneConnection::close_if_idle() {
    if (m_place.use == PlaceUse::AwaitingHead)
        m_stream.cancel();
}

void PhoneConnection::use(PlaceUse use) {
    m_place = {use, ConnectionClock::now()};
}

void PhoneConnection::close_now() {
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.close();
}

void PhoneConnection::on_header(beast::error_code error) {
    use(PlaceUse::Routing);
    if (error == http::error::header_limit)
        return refuse(plain_refusal(431, "Request Header Fields Too Large"));
    if (is_malformed(error))
        return refuse(plain_refusal(400, "Bad Request"));
    if (error)
        return close_now();
    const auto& request = m_header->get();
    m_head_only = request.method() == http::verb::head;
    m_api = request.target().starts_with("/api/");
    m_keep_alive = request.keep_alive();

    const auto host = request[http::field::host];
    if (!is_own_host(std::string_view(host.data(), host.size()), m_local_address, m_run->port))
        return refuse(plain_refusal(421, "Misdirected Request"));

    const auto target = request.target();
    const auto route = route_for_path(std::string_view(target.data(), target.size()));
    if (!route) {
        PhoneAnswer missing;
        missing.status = 404;
        missing.content_type.clear();
        return drop_body_then(std::move(missing));
    }
    const bool read_route = is_read_route(*route);
    const bool method_fits = read_route ? (request.method() == http::verb::get || m_head_only)
                                        : request.method() == http::verb::post;
    if (!method_fits) {
        PhoneAnswer not_allowed;
        not_allowed.status = 405;
        not_allowed.content_type.clear();
        not_allowed.headers.emplace_back("Allow", std::string(allowed_methods(*route)));
        return drop_body_then(std::move(not_allowed));
    }
    m_headers = phone_headers(request);
    if (read_route)
        return read_without_body(*route);
    post_route(*route);
}

// GET and HEAD: the page and the logo at once; the library view off this thread, and
// only for the paired phone.
void PhoneConnection::read_without_body(PhoneRoute route) {
    if (route == PhoneRoute::Page)
        return drop_body_then(serve_remote_page());
    if (route == PhoneRoute::Logo)
        return drop_body_then(serve_remote_logo());
    if (!is_authorized_companion(m_headers, m_run->state))
        return drop_body_then(not_paired_answer());
    drop_body([self = shared_from_this()] {
        self->run_route(
            [self](PhoneReply reply) { reply(handle_remote_library(self->m_run->state, self->m_headers)); });
    });
}

// POST: the credentials, then the media type and the declared length, each from the
// headers alone; only then is the body read, and only then parsed. A body from a client
// without the pairing token (and, but for pairing, the paired device) is never read into
// memory.
void PhoneConnection::post_route(PhoneRoute route) {
    const bool allowed = route == PhoneRoute::Pair ? has_pairing_token(m_headers, m_run->state)
                                                   : is_authorized_companion(m_headers, m_run->state);
    if (!allowed)
        return refuse(not_paired_answer());
    const auto& request = m_header->get();
    const auto type = request[http::field::content_type];
    if (!is_json_media_type(std::string_view(type.data(), type.size())))
        return refuse(plain_refusal(415, "Expected request with `Content-Type: application/json`"));
    const auto length = m_header->content_length();
    if (length && *length > kPhoneBodyLimit)
        return refuse(length_refusal());
    // A body sent in chunks may grow to the limit, so that much is held for it.
    auto hold = m_run->body_budget.reserve(length ? static_cast<size_t>(*length) : kPhoneBodyLimit);
    if (!hold)
        return refuse(busy_answer());
    m_body_hold.emplace(std::move(*hold));
    read_body([self = shared_from_this(), route](beast::error_code error) { self->on_body(route, error); });
}

void PhoneConnection::on_body(PhoneRoute route, beast::error_code error) {
    // The hold goes with the body: back to the budget with a refusal here, or once the
    // route is done with the body.
    auto hold = std::exchange(m_body_hold, std::nullopt);
    if (error) {
        m_body.reset();
        if (error == http::error::body_limit)
            return refuse(length_refusal());
        if (error == beast::error::timeout)
            return close_now();
        return refuse(plain_refusal(400, "Failed to buffer the request body: " + error.message()));
    }
    m_stream.expires_never();
    auto body = std::make_shared<std::string>(std::move(m_body->get().body()));
    m_body.reset();
    if (count_json_values(*body) > kJsonValueLimit)
        return answer(plain_refusal(400, "Failed to parse the request body as JSON: more than " +
                                             std::to_string(kJsonValueLimit) + " values"));
    if (!m_run->waiting.try_wait())
        return answer(busy_answer());
    auto lease = std::make_shared<BodyLease>(std::move(*hold));
    run_route(
        [self = shared_from_this(), route, body, lease](PhoneReply route_reply) {
            PhoneReply reply = [lease, route_reply = std::move(route_reply)](PhoneAnswer answer) {
                lease->give_back();
                route_reply(std::move(answer));
            };
            post_answer(self->m_run->state, self->m_headers, route, *body, std::move(reply));
            lease->give_back();
        },
        /*waiting=*/true);
}

// Runs a route body on the workers. Its one answer comes back to this connection's thread
// whenever and from wherever it is sent; until then the server's thread stays alive for
// it, through a stop too.
void PhoneConnection::run_route(std::function<void(PhoneReply)> body, bool waiting) {
    use(PlaceUse::Routing);
    auto self = shared_from_this();
    auto work = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(
        asio::make_work_guard(m_run->context));
    auto answered = std::make_shared<std::atomic<bool>>(false);
    PhoneReply reply = [self, work, answered, waiting](PhoneAnswer answer) {
        if (answered->exchange(true))
            return;
        if (waiting)
            self->m_run->waiting.end_wait();
        asio::post(self->m_stream.get_executor(),
                   [self, work, answer = std::move(answer)]() mutable { self->answer(std::move(answer)); });
    };
    asio::post(route_workers(),
               [body = std::move(body), reply = std::move(reply)]() mutable { body(std::move(reply)); });
}

void PhoneServer::Run::accept_next(std::shared_ptr<Run> self) {
    acceptor.async_accept([self](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !self->acceptor.is_open() || self->stopping) {
            self->accept_ended = true;
            return;
        }
        if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
            error == asio::error::no_memory || error == asio::error::connection_aborted) {
            // Out of descriptors or memory for a moment, or a client gone before it was
            // accepted: the listener is fine, so it tries again shortly.
            auto pause = std::make_shared<asio::steady_timer>(self->context, 50ms);
            pause->async_wait([self, pause](beast::error_code) { self->accept_next(self); });
            return;
        }
        if (error) {
            // The listener itself failed (the network went away): nobody is served any
            // more, which the status reports as off.
            self->accept_ended = true;
            beast::error_code ignored;
            self->acceptor.close(ignored);
            return;
        }
        platform::set_close_on_exec(socket.native_handle());
        beast::error_code peer_error;
        const auto peer = socket.remote_endpoint(peer_error);
        const std::string client = peer_error ? std::string() : peer.address().to_string();
        if (self->places.admit(client) == PhonePlaces::Admission::Admitted) {
            auto connection = std::make_shared<PhoneConnection>(self, std::move(socket));
            self->places.enter(connection, client);
            connection->start();
        } else {
            beast::error_code ignored;
            socket.close(ignored);
        }
        self->accept_next(self);
    });
}

Result<PhoneServer> PhoneServer::start(RemoteRouteState state, const PhoneServerOptions& options) {
    auto run = std::make_shared<Run>(std::move(state), options);
    beast::error_code error;
    const auto address = asio::ip::make_address(options.bind_address, error);
    if (error)
        return Error{"the address " + options.bind_address + " is not an IP address"};
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(options.port));
    auto& acceptor = run->acceptor;
    // Only SO_REUSEADDR, so a restart is not held up by the last start's closed
    // connections; never SO_REUSEPORT, so a port another program listens on is refused
    // rather than shared with it.
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        platform::set_close_on_exec(acceptor.native_handle());
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return Error{platform::os_error_text(error.value())};
    run->port = acceptor.local_endpoint().port();

    run->accept_next(run);
    // The thread owns the server with the handle, so a stopped server lives on until its
    // last request has answered, and the handle never waits for that.
    std::thread([run] { run->context.run(); }).detach();
    return PhoneServer(std::move(run));
}

PhoneServer& PhoneServer::operator=(PhoneServer&& other) noexcept {
    if (this != &other) {
        stop();
        m_run = std::move(other.m_run);
    }
    return *this;
}

PhoneServer::~PhoneServer() {
    stop();
}

int PhoneServer::port() const {
    return m_run ? m_run->port : 0;
}

void PhoneServer::stop() {
    if (!m_run || m_run->stopping.exchange(true))
        return;
    // The listener is closed on the server's own thread, and the stop waits for that (a
    // moment at most), so the port is free for a new start as soon as the stop returns.
    auto closed = std::make_shared<std::promise<void>>();
    auto listener_closed = closed->get_future();
    asio::post(m_run->context, [run = m_run, closed] {
        beast::error_code ignored;
        run->acceptor.close(ignored);
        run->until_stopped.reset();
        closed->set_value();
        for (auto& holder : run->places.everyone())
            holder->close_if_idle();
    });
    if (!m_run->context.get_executor().running_in_this_thread())
        (void)listener_closed.wait_for(2s);
}

bool PhoneServer::has_ended() const {
    return !m_run || m_run->accept_ended.load();
}

} // namespace mirrowvale::remote
