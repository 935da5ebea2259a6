#include "remote/phone_http.h"

#include "platform/descriptor_limit.h"
#include "platform/descriptors.h"
#include "platform/files.h"
#include "remote/body_budget.h"
#include "remote/phone_answer.h"
#include "remote/phone_assets.h"
#include "remote/phone_counts.h"
#include "remote/phone_request_checks.h"
#include "remote/phone_routes.h"
#include "json/strict_reader.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace mirrowvale::remote {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The most a connection's read buffer grows to; a header section must fit in it whole.
constexpr size_t kReadBufferLimit = 64 * 1024;
// How long, and how much, a connection that is being closed may still send before it is
// cut: what it sends is dropped, and waiting lets it read the answer before the close
// resets it. The bytes are as many as the largest body, so a phone whose body was refused
// at its headers can send the rest and still read the answer; a client that goes on
// sending at full speed is cut there, at once.
constexpr auto kLingerLimit = 2s;
constexpr size_t kLingerByteLimit = kPhoneBodyLimit;

// Route bodies and library reads run here, off the thread that does the server's
// reading and writing, so a slow one never holds up another phone's connection.
asio::thread_pool& route_workers() {
    static asio::thread_pool pool(4);
    return pool;
}

// A body that counts what arrives and keeps none of it: a route that takes no body still
// reads one to its end, within the limit, so the connection stays in step.
struct DroppedBody {
    using value_type = std::uint64_t;

    class reader {
      public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& count) : m_count(count) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& error) { error = {}; }
        template <class Buffers> size_t put(const Buffers& buffers, beast::error_code& error) {
            const size_t size = asio::buffer_size(buffers);
            m_count += size;
            error = {};
            return size;
        }
        void finish(beast::error_code& error) { error = {}; }

      private:
        value_type& m_count;
    };
};

// A request that is not HTTP as the parser reads it (a byte that no header value may
// hold, say), as opposed to a connection that ended or ran out of time.
bool is_malformed(const beast::error_code& error) {
    return error && error.category() == http::make_error_code(http::error::bad_value).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

PhoneAnswer length_refusal() {
    return plain_refusal(413, "Failed to buffer the request body: length limit exceeded");
}

} // namespace

class PhoneConnection;

struct PhoneServer::Run {
    Run(RemoteRouteState route_state, const PhoneServerOptions& server_options)
        : state(std::move(route_state)), options(server_options),
          counts(server_options.max_connections.value_or(connection_limit_for(platform::descriptor_limit())),
                 server_options.max_client_connections, server_options.max_waiting_requests),
          body_budget(server_options.body_budget) {}

    const RemoteRouteState state;
    const PhoneServerOptions options;
    asio::io_context context{1};
    // Keeps the server's thread running until the stop, even when the listener has failed
    // on its own and nothing is left to do, so the stop always finds it to run on.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> until_stopped{
        asio::make_work_guard(context)};
    tcp::acceptor acceptor{context};
    int port = 0;
    PhoneCounts counts;
    BodyBudget body_budget;
    std::atomic<bool> stopping{false};
    std::atomic<bool> accept_ended{false};
    // The open connections, so a stop can close the idle ones.
    std::mutex connections_mutex;
    std::map<PhoneConnection*, std::weak_ptr<PhoneConnection>> connections;
    // What connections that are being closed still send is read into this and dropped.
    // Every read runs on the server's one thread and nothing read is kept, so one buffer
    // serves them all and no connection carries one of its own.
    std::array<char, 16 * 1024> dropped_bytes{};

    void accept_next(std::shared_ptr<Run> self);
    // Closes the connection that has waited longest for its request's line and headers,
    // or one winding down, so a new connection can take its place in a full table; false
    // when every connection is busy with a request.
    bool make_room();
};

using Run = PhoneServer::Run;

// One phone connection: reads a request, answers it, and reads the next while the phone
// keeps it alive. Everything but the route bodies runs on the server's one thread.
class PhoneConnection : public std::enable_shared_from_this<PhoneConnection> {
  public:
    PhoneConnection(std::shared_ptr<Run> run, tcp::socket socket, std::string client)
        : m_run(std::move(run)), m_stream(std::move(socket)), m_client(std::move(client)) {
        beast::error_code ignored;
        m_local_address = m_stream.socket().local_endpoint(ignored).address().to_string();
        m_stream.socket().set_option(tcp::no_delay(true), ignored);
    }
    ~PhoneConnection() {
        {
            std::lock_guard lock(m_run->connections_mutex);
            m_run->connections.erase(this);
        }
        if (!m_closed_for_room)
            m_run->counts.disconnect(m_client);
    }

    void start() {
        {
            std::lock_guard lock(m_run->connections_mutex);
            m_run->connections.emplace(this, weak_from_this());
        }
        asio::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->read_next(); });
    }

    // Called on the server's thread by a stop: a connection between requests is closed;
    // one with a request in hand finishes it and closes after its answer.
    void close_if_idle() {
        if (m_stage == Stage::AwaitingHead)
            m_stream.cancel();
    }

    // Read on the server's thread, also through a raw pointer while the table's lock is
    // held (a connection leaves the table before any of its members goes).
    bool can_make_room() const { return !m_closed_for_room && m_stage != Stage::Serving; }
    std::chrono::steady_clock::time_point stage_since() const { return m_stage_since; }

    // Called on the server's thread when the table is full. The place is given back at
    // once, so the newcomer takes it before this connection's last handler has run.
    void close_for_room() {
        m_closed_for_room = true;
        m_run->counts.disconnect(m_client);
        close_now();
    }

  private:
    void read_next() {
        if (m_run->stopping)
            return close_now();
        enter(Stage::AwaitingHead);
        m_header.emplace();
        m_header->header_limit(kHeaderLimit);
        // A declared length is judged once the request's route and credentials are known;
        // the parser that then reads the body keeps the limit.
        m_header->body_limit(std::numeric_limits<std::uint64_t>::max());
        // The whole request, line, headers and body, must be in by this time, however it
        // trickles in. The header section needs no check of its own against a client that
        // sends without pause (see read_rest): it ends, or is refused, within one read
        // buffer.
        m_deadline = std::chrono::steady_clock::now() + m_run->options.request_deadline;
        m_stream.expires_at(m_deadline);
        http::async_read_header(
            m_stream, m_buffer, *m_header,
            [self = shared_from_this()](beast::error_code error, size_t) { self->on_header(error); });
    }

    void on_header(beast::error_code error) {
        enter(Stage::Serving);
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

    static std::optional<std::string> first_header(const http::request<http::empty_body>& request,
                                                   std::string_view name) {
        const auto found = request.find(beast::string_view(name.data(), name.size()));
        if (found == request.end())
            return std::nullopt;
        return std::string(found->value());
    }

    static PhoneHeaders phone_headers(const http::request<http::empty_body>& request) {
        return {first_header(request, "Authorization"), first_header(request, "X-Mirrowvale-Device")};
    }

    // GET and HEAD: the page and the logo at once; the library view off this thread, and
    // only for the paired phone.
    void read_without_body(PhoneRoute route) {
        if (route == PhoneRoute::Page)
            return drop_body_then(serve_remote_page());
        if (route == PhoneRoute::Logo)
            return drop_body_then(serve_remote_logo());
        if (!is_authorized_companion(m_headers, m_run->state))
            return drop_body_then(not_paired_answer());
        drop_body([self = shared_from_this()] {
            self->run_route([self](PhoneReply reply) {
                reply(handle_remote_library(self->m_run->state, self->m_headers));
            });
        });
    }

    // POST: the credentials, then the media type and the declared length, each from the
    // headers alone; only then is the body read, and only then parsed. A body from a
    // client without the pairing token (and, but for pairing, the paired device) is never
    // read into memory.
    void post_route(PhoneRoute route) {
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

        m_body.emplace(std::move(*m_header));
        m_header.reset();
        m_body->body_limit(kPhoneBodyLimit);
        read_rest(*m_body, [self = shared_from_this(), route](beast::error_code error) {
            self->on_body(route, error);
        });
    }

    void on_body(PhoneRoute route, beast::error_code error) {
        // The hold goes with the body: back to the budget with a refusal here, or once
        // the route is done with the body.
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
        if (!m_run->counts.try_wait())
            return answer(busy_answer());
        run_route(
            [self = shared_from_this(), route, body, hold = std::move(hold)](PhoneReply reply) {
                // The strict reader caps nesting, so no body can exhaust the stack; the route
                // body then reads its record from the same text.
                if (auto parsed = json::read_strict(*body); !parsed)
                    return reply(plain_refusal(400, "Failed to parse the request body as JSON: " +
                                                        parsed.error().message));
                const auto& state = self->m_run->state;
                if (route == PhoneRoute::Pair)
                    return handle_remote_pair(state, self->m_headers, *body, std::move(reply));
                if (route == PhoneRoute::Message)
                    return handle_remote_message(state, self->m_headers, *body, std::move(reply));
                handle_remote_mutate(state, self->m_headers, *body, std::move(reply));
            },
            /*waiting=*/true);
    }

    // Runs a route body on the workers. Its one answer comes back to this connection's
    // thread whenever and from wherever it is sent; until then the server's thread stays
    // alive for it, through a stop too.
    template <typename Body> void run_route(Body body, bool waiting = false) {
        auto self = shared_from_this();
        auto work = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(
            asio::make_work_guard(m_run->context));
        auto answered = std::make_shared<std::atomic<bool>>(false);
        PhoneReply reply = [self, work, answered, waiting](PhoneAnswer answer) {
            if (answered->exchange(true))
                return;
            if (waiting)
                self->m_run->counts.end_wait();
            asio::post(self->m_stream.get_executor(), [self, work, answer = std::move(answer)]() mutable {
                self->answer(std::move(answer));
            });
        };
        asio::post(route_workers(),
                   [body = std::move(body), reply = std::move(reply)]() mutable { body(std::move(reply)); });
    }

    // Reads and drops whatever body the request carries, within the body limit, then
    // carries on; over the limit the answer is 413 instead, at once for a declared length.
    template <typename Then> void drop_body(Then then) {
        if (m_header->is_done())
            return then();
        if (const auto length = m_header->content_length(); length && *length > kPhoneBodyLimit)
            return refuse(length_refusal());
        m_dropped.emplace(std::move(*m_header));
        m_header.reset();
        m_dropped->body_limit(kPhoneBodyLimit);
        read_rest(*m_dropped,
                  [self = shared_from_this(), then = std::move(then)](beast::error_code error) mutable {
                      self->m_dropped.reset();
                      if (error == http::error::body_limit)
                          return self->refuse(length_refusal());
                      if (error)
                          return self->close_now();
                      then();
                  });
    }

    // Reads the rest of the request into `parser`, one read at a time, then calls `then`
    // with the outcome. The stream's timer does not hold the deadline against a client
    // that never pauses: a read that finds bytes waiting completes before the expired
    // timer is delivered, the stream takes that timer for a stale one and arms it anew
    // for the next read, and so on for as long as bytes keep coming. So the deadline is
    // also checked here, between reads, each of which takes at most one read buffer.
    template <typename Parser, typename Then> void read_rest(Parser& parser, Then then) {
        if (parser.is_done())
            return then(beast::error_code());
        if (std::chrono::steady_clock::now() >= m_deadline)
            return then(beast::error_code(beast::error::timeout));
        http::async_read_some(m_stream, m_buffer, parser,
                              [self = shared_from_this(), &parser,
                               then = std::move(then)](beast::error_code error, size_t) mutable {
                                  if (error)
                                      return then(error);
                                  self->read_rest(parser, std::move(then));
                              });
    }

    void drop_body_then(PhoneAnswer answer) {
        drop_body([self = shared_from_this(), answer = std::move(answer)]() mutable {
            self->answer(std::move(answer));
        });
    }

    // An answer after which the connection closes, because the rest of the request was
    // not read (or cannot be trusted to end where it says).
    void refuse(PhoneAnswer answer) {
        m_keep_alive = false;
        this->answer(std::move(answer));
    }

    void answer(PhoneAnswer answer) {
        const bool keep_alive = m_keep_alive && !m_run->stopping;
        auto response = std::make_shared<http::response<http::string_body>>();
        response->version(11);
        response->result(static_cast<unsigned>(answer.status));
        for (auto& [name, value] : answer.headers)
            response->set(name, value);
        if (!answer.content_type.empty())
            response->set(http::field::content_type, answer.content_type);
        response->set("X-Content-Type-Options", "nosniff");
        if (m_api)
            response->set(http::field::cache_control, "no-store");
        response->keep_alive(keep_alive);
        response->content_length(answer.body.size());
        // A HEAD answer names the length of the body it leaves out.
        if (!m_head_only)
            response->body() = std::move(answer.body);
        m_stream.expires_after(kWriteDeadline);
        http::async_write(m_stream, *response,
                          [self = shared_from_this(), response, keep_alive](beast::error_code error, size_t) {
                              if (error)
                                  return self->close_now();
                              if (!keep_alive)
                                  return self->linger();
                              self->read_next();
                          });
    }

    // Stops sending, then drops what the client still sends for a moment, so it reads the
    // answer before the socket goes. Time and bytes are checked between reads as well, for
    // the reason read_rest gives.
    void linger() {
        enter(Stage::WindingDown);
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_deadline = std::chrono::steady_clock::now() + kLingerLimit;
        m_stream.expires_at(m_deadline);
        m_lingered = 0;
        linger_more();
    }
    void linger_more() {
        if (m_lingered >= kLingerByteLimit || std::chrono::steady_clock::now() >= m_deadline)
            return close_now();
        m_stream.async_read_some(asio::buffer(m_run->dropped_bytes),
                                 [self = shared_from_this()](beast::error_code error, size_t got) {
                                     if (error)
                                         return self->close_now();
                                     self->m_lingered += got;
                                     self->linger_more();
                                 });
    }

    // Where the connection is, for a stop and for making room in a full table.
    enum class Stage {
        // Waiting for a request's line and headers, the first or the next.
        AwaitingHead,
        // A request's head is in: its body, its route, a wait for the desktop or its answer.
        Serving,
        // Answered and closing, dropping what still comes.
        WindingDown,
    };
    void enter(Stage stage) {
        m_stage = stage;
        m_stage_since = std::chrono::steady_clock::now();
    }

    void close_now() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

    std::shared_ptr<Run> m_run;
    beast::tcp_stream m_stream;
    const std::string m_client;
    std::string m_local_address;
    beast::flat_buffer m_buffer{kReadBufferLimit};
    std::optional<http::request_parser<http::empty_body>> m_header;
    std::optional<http::request_parser<http::string_body>> m_body;
    std::optional<http::request_parser<DroppedBody>> m_dropped;
    std::optional<BodyBudget::Hold> m_body_hold;
    PhoneHeaders m_headers;
    // When the request being read must be in, or the winding down must end.
    std::chrono::steady_clock::time_point m_deadline;
    size_t m_lingered = 0;
    Stage m_stage = Stage::AwaitingHead;
    std::chrono::steady_clock::time_point m_stage_since = std::chrono::steady_clock::now();
    bool m_closed_for_room = false;
    bool m_head_only = false;
    bool m_api = false;
    bool m_keep_alive = false;
};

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
        auto admission = self->counts.try_connect(client);
        if (admission == PhoneCounts::Admission::TableFull && self->make_room())
            admission = self->counts.try_connect(client);
        if (admission == PhoneCounts::Admission::Admitted) {
            std::make_shared<PhoneConnection>(self, std::move(socket), client)->start();
        } else {
            beast::error_code ignored;
            socket.close(ignored);
        }
        self->accept_next(self);
    });
}

bool PhoneServer::Run::make_room() {
    std::shared_ptr<PhoneConnection> oldest;
    {
        std::lock_guard lock(connections_mutex);
        PhoneConnection* found = nullptr;
        for (const auto& [connection, weak] : connections) {
            if (connection->can_make_room() && (!found || connection->stage_since() < found->stage_since()))
                found = connection;
        }
        if (found)
            oldest = connections[found].lock();
    }
    // Dropped outside the lock: the last reference ends the connection, which takes the
    // lock to leave the table.
    if (!oldest)
        return false;
    oldest->close_for_room();
    return true;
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
        std::vector<std::shared_ptr<PhoneConnection>> open;
        {
            std::lock_guard lock(run->connections_mutex);
            for (auto& [raw, weak] : run->connections)
                if (auto connection = weak.lock())
                    open.push_back(std::move(connection));
        }
        for (auto& connection : open)
            connection->close_if_idle();
    });
    if (!m_run->context.get_executor().running_in_this_thread())
        (void)listener_closed.wait_for(2s);
}

bool PhoneServer::has_ended() const {
    return !m_run || m_run->accept_ended.load();
}

} // namespace mirrowvale::remote
