#include "remote/phone_http.h"

#include "platform/files.h"
#include "remote/phone_answer.h"
#include "remote/phone_assets.h"
#include "remote/phone_routes.h"
#include "json/strict_reader.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

namespace mirrowvale::remote {

namespace {

using namespace std::chrono_literals;
using HandlerResponse = httplib::Server::HandlerResponse;

// A request's line and headers must arrive, and each piece of its body follow the one
// before, within this time; a connection that stalls gives its thread back.
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 5;
// An idle connection is closed after this, so a stop has drained a few seconds after the
// last request and idle browsers hold no thread for long.
constexpr time_t kKeepAliveSeconds = 5;
constexpr size_t kKeepAliveRequests = 100;
// How long a start waits for the new server's accept loop to begin, so a stop that
// follows at once always reaches it.
constexpr auto kStartLimit = 2s;

constexpr std::string_view kBusyText =
    "Mirrowvale Remote Access is busy with other phone requests. Try again in a moment.";

enum class Method { Get, Post };

using PostBody = PhoneAnswer (*)(const RemoteRouteState&, const PhoneHeaders&, std::string_view);

struct PhoneRoute {
    std::string_view path;
    // The path as a pattern of the framework, whose routes are regular expressions.
    std::string_view pattern;
    Method method;
};

// In the order they are installed. Paths match exactly; the query plays no part.
constexpr PhoneRoute kRoutes[] = {
    {"/", "/", Method::Get},
    {"/mirrowvale-logo.png", R"(/mirrowvale-logo\.png)", Method::Get},
    {"/api/pair", "/api/pair", Method::Post},
    {"/api/library", "/api/library", Method::Get},
    {"/api/message", "/api/message", Method::Post},
    {"/api/mutate", "/api/mutate", Method::Post},
};

std::string allowed_methods(Method method) {
    return method == Method::Get ? "GET, HEAD" : "POST";
}

// Counts the requests that wait for the desktop page, so that they can never take every
// thread of the server.
class WaitingPlaces {
  public:
    explicit WaitingPlaces(size_t limit) : m_limit(limit) {}
    bool try_enter() {
        if (m_taken.fetch_add(1) >= m_limit) {
            m_taken.fetch_sub(1);
            return false;
        }
        return true;
    }

    // Gives the place back however the route body ends.
    class Taken {
      public:
        explicit Taken(WaitingPlaces& places) : m_places(places) {}
        Taken(const Taken&) = delete;
        Taken& operator=(const Taken&) = delete;
        ~Taken() { m_places.m_taken.fetch_sub(1); }

      private:
        WaitingPlaces& m_places;
    };

  private:
    const size_t m_limit;
    std::atomic<size_t> m_taken{0};
};

// The framework's own pool, which also tells when the accept loop is over: it shuts the
// pool down the moment it stops accepting, before it waits for the requests in progress.
class PhoneWorkers final : public httplib::ThreadPool {
  public:
    PhoneWorkers(size_t threads, std::shared_ptr<std::atomic<bool>> accept_ended)
        : httplib::ThreadPool(threads), m_accept_ended(std::move(accept_ended)) {}
    void shutdown() override {
        m_accept_ended->store(true);
        httplib::ThreadPool::shutdown();
    }

  private:
    std::shared_ptr<std::atomic<bool>> m_accept_ended;
};

void write_answer(httplib::Response& response, PhoneAnswer answer) {
    response.status = answer.status;
    for (auto& [name, value] : answer.headers)
        response.set_header(name, value);
    // The body is handed over whole rather than through a content provider: the framework
    // stops writing a provider's body once the server is stopping, which would cut off
    // the answer of a request that waited through a stop.
    response.body = std::move(answer.body);
    response.set_header("Content-Type", answer.content_type);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool is_token(std::string_view text) {
    constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](unsigned char c) {
        return c > 0x20 && c < 0x7F && kSeparators.find(static_cast<char>(c)) == std::string_view::npos;
    });
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "application/json" or "application/<anything>+json", in any letter case, with or
// without parameters such as a charset.
bool is_json_media_type(std::string_view content_type) {
    const auto essence = trimmed(content_type.substr(0, content_type.find(';')));
    const auto slash = essence.find('/');
    if (slash == std::string_view::npos)
        return false;
    const auto type = essence.substr(0, slash);
    const auto subtype = essence.substr(slash + 1);
    if (!is_token(type) || !is_token(subtype) || lower(type) != "application")
        return false;
    const auto sub = lower(subtype);
    return sub == "json" || (sub.size() > 5 && sub.ends_with("+json"));
}

std::optional<std::string> first_header(const httplib::Request& request, const char* name) {
    if (!request.has_header(name))
        return std::nullopt;
    return request.get_header_value(name);
}

PhoneHeaders phone_headers(const httplib::Request& request) {
    return {first_header(request, "Authorization"), first_header(request, "X-Mirrowvale-Device")};
}

PhoneAnswer length_refusal() {
    return plain_refusal(413, "Failed to buffer the request body: length limit exceeded");
}

// The refusals that come before a POST route's own steps, in their order: the media
// type, the body's length, the body's reading, its JSON. The body is read even when the
// media type is refused, so the connection is left at the start of the next request.
PhoneAnswer post_answer(const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& read_body, const RemoteRouteState& state,
                        WaitingPlaces& places, PostBody route_body) {
    const bool json_type = is_json_media_type(request.get_header_value("Content-Type"));
    std::string body;
    bool too_long = false;
    const bool read = read_body([&](const char* data, size_t length) {
        if (length > kPhoneBodyLimit - body.size()) {
            too_long = true;
            return false;
        }
        if (json_type)
            body.append(data, length);
        return true;
    });
    if (!json_type)
        return plain_refusal(415, "Expected request with `Content-Type: application/json`");
    // The framework refuses a declared length over the limit itself, before any byte of
    // the body reaches the reader above.
    if (too_long || response.status == 413)
        return length_refusal();
    if (!read)
        return plain_refusal(400, "Failed to buffer the request body: the body could not be read to its end");
    // The strict reader caps nesting, so no body can exhaust the stack; the route body then
    // reads its record from the same text.
    if (auto parsed = json::read_strict(body); !parsed)
        return plain_refusal(400, "Failed to parse the request body as JSON: " + parsed.error().message);
    if (!places.try_enter())
        return error_answer(503, kBusyText);
    const WaitingPlaces::Taken taken(places);
    return route_body(state, phone_headers(request), body);
}

PostBody post_body_for(std::string_view path) {
    if (path == "/api/pair")
        return handle_remote_pair;
    if (path == "/api/message")
        return handle_remote_message;
    return handle_remote_mutate;
}

httplib::Server::Handler get_handler(std::string_view path, std::shared_ptr<const RemoteRouteState> state) {
    if (path == "/")
        return [](const httplib::Request&, httplib::Response& response) {
            write_answer(response, serve_remote_page());
        };
    if (path == "/mirrowvale-logo.png")
        return [](const httplib::Request&, httplib::Response& response) {
            write_answer(response, serve_remote_logo());
        };
    return [state](const httplib::Request& request, httplib::Response& response) {
        write_answer(response, handle_remote_library(*state, phone_headers(request)));
    };
}

void install_routes(httplib::Server& server, std::shared_ptr<const RemoteRouteState> state,
                    std::shared_ptr<WaitingPlaces> places) {
    for (const auto& route : kRoutes) {
        const std::string pattern(route.pattern);
        const std::string allow = allowed_methods(route.method);
        // The other methods on a known path are refused with the ones it takes. These are
        // ordinary handlers, so the framework has read any body by then and the
        // connection stays usable.
        const auto not_allowed = [allow](const httplib::Request&, httplib::Response& response) {
            response.status = 405;
            response.set_header("Allow", allow);
        };
        if (route.method == Method::Get) {
            server.Get(pattern, get_handler(route.path, state));
            server.Post(pattern, not_allowed);
        } else {
            server.Post(pattern, [state, places, body = post_body_for(route.path)](
                                     const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& read_body) {
                write_answer(response, post_answer(request, response, read_body, *state, *places, body));
            });
            server.Get(pattern, not_allowed);
        }
        server.Put(pattern, not_allowed);
        server.Patch(pattern, not_allowed);
        server.Delete(pattern, not_allowed);
        server.Options(pattern, not_allowed);
    }

    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        // The framework compresses every text answer at its slowest level for a client that
        // accepts it, which holds a large library view back for a long time; the phone's
        // answers go out as they are. The request is the framework's own non-const object,
        // handed to this hook as const only by convention.
        const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
        // Methods the framework keeps no table for (TRACE, CONNECT) never reach a handler;
        // on a known path they get the same 405 as the others.
        static constexpr std::string_view kTabled[] = {"GET",   "HEAD",   "POST",   "PUT",
                                                       "PATCH", "DELETE", "OPTIONS"};
        if (std::find(std::begin(kTabled), std::end(kTabled), request.method) != std::end(kTabled))
            return HandlerResponse::Unhandled;
        for (const auto& route : kRoutes) {
            if (route.path == request.path) {
                response.status = 405;
                response.set_header("Allow", allowed_methods(route.method));
                return HandlerResponse::Handled;
            }
        }
        response.status = 404;
        return HandlerResponse::Handled;
    });

    // The framework's own refusal of an over-long body (on a route that reads it whole
    // before its handler) gets the same text as the POST routes give.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
            if (response.status != 413 || !response.body.empty())
                return HandlerResponse::Unhandled;
            write_answer(response, length_refusal());
            return HandlerResponse::Handled;
        }));
}

} // namespace

struct PhoneServer::Run {
    httplib::Server server;
    int port = 0;
    std::shared_ptr<std::atomic<bool>> accept_ended = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> stop_sent{false};
};

Result<PhoneServer> PhoneServer::start(RemoteRouteState state, const PhoneServerOptions& options) {
    auto run = std::make_shared<Run>();
    auto& server = run->server;
    const size_t threads = options.max_waiting_requests + std::max<size_t>(options.reserve_connections, 1);
    server.new_task_queue = [threads, accept_ended = run->accept_ended] {
        return new PhoneWorkers(threads, accept_ended);
    };
    server.set_payload_max_length(kPhoneBodyLimit);
    server.set_read_timeout(kReadTimeoutSeconds);
    server.set_write_timeout(kWriteTimeoutSeconds);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_keep_alive_max_count(kKeepAliveRequests);
    // The headers and the body go out in two writes; without this a keep-alive request
    // waits for the phone's delayed acknowledgement between them, some 40 ms each time.
    server.set_tcp_nodelay(true);
    install_routes(server, std::make_shared<const RemoteRouteState>(std::move(state)),
                   std::make_shared<WaitingPlaces>(options.max_waiting_requests));

    errno = 0;
    if (options.port == 0) {
        run->port = server.bind_to_any_port(options.bind_address);
    } else {
        run->port = server.bind_to_port(options.bind_address, options.port) ? options.port : -1;
    }
    if (run->port <= 0)
        return Error{errno != 0 ? platform::os_error_text(errno) : "the address could not be bound"};

    // The thread owns the server with the handle, so a stopped server lives on until its
    // last request has answered, and the handle never waits for that.
    std::thread([run] { run->server.listen_after_bind(); }).detach();
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!server.is_running() && !run->accept_ended->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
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
    // The framework closes its listener once; a listener that already failed on its own
    // was closed by the framework, and its number may belong to another file by now.
    if (!m_run || m_run->stop_sent.exchange(true) || m_run->accept_ended->load())
        return;
    m_run->server.stop();
}

bool PhoneServer::has_ended() const {
    return !m_run || m_run->accept_ended->load();
}

} // namespace mirrowvale::remote
