#pragma once

// One phone connection of the phone's HTTP server, and the server's state that every
// connection shares; seen only by the server's own files. The connection's work lies in
// three files by what it keeps to: phone_http.cpp takes a request to its route,
// phone_reading.cpp reads requests within their deadline and limits, phone_writing.cpp
// writes answers within the connection's write deadline and at the client's reading speed.
// Where the connection stands is its place in the table (phone_places.h).

#include "remote/body_budget.h"
#include "remote/phone_answer.h"
#include "remote/phone_auth.h"
#include "remote/phone_http.h"
#include "remote/phone_places.h"
#include "remote/phone_request_checks.h"
#include "remote/waiting_count.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirrowvale::remote {

// The short names the server's own files give Boost's, in the unnamed namespace where each
// of those files, and a build that compiles several of them as one, declares them alike.
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
} // namespace

using ConnectionClock = std::chrono::steady_clock;

struct PhoneServer::Run {
    Run(RemoteRouteState route_state, const PhoneServerOptions& server_options);

    const RemoteRouteState state;
    const PhoneServerOptions options;
    asio::io_context context{1};
    // Keeps the server's thread running until the stop, even when the listener has failed
    // on its own and nothing is left to do, so the stop always finds it to run on.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> until_stopped{
        asio::make_work_guard(context)};
    tcp::acceptor acceptor{context};
    int port = 0;
    PhonePlaces places;
    WaitingCount waiting;
    BodyBudget body_budget;
    std::atomic<bool> stopping{false};
    std::atomic<bool> accept_ended{false};
    // What connections that are being closed still send is read into this and dropped.
    // Every read runs on the server's one thread and nothing read is kept, so one buffer
    // serves them all and no connection carries one of its own.
    std::array<char, 16 * 1024> dropped_bytes{};

    void accept_next(std::shared_ptr<Run> self);
};

// Route bodies and library reads run here, off the thread that does the server's reading
// and writing, so a slow one never holds up another phone's connection.
asio::thread_pool& route_workers();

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

// The most a connection's read buffer grows to; a header section must fit in it whole.
inline constexpr size_t kReadBufferLimit = 64 * 1024;

// One phone connection: reads a request, answers it, and reads the next while the phone
// keeps it alive. Everything but the route bodies runs on the server's one thread.
class PhoneConnection : public PlaceHolder, public std::enable_shared_from_this<PhoneConnection> {
  public:
    PhoneConnection(std::shared_ptr<PhoneServer::Run> run, tcp::socket socket);
    ~PhoneConnection() override;

    void start();

    Place place() const override { return m_place; }
    void close_for_room() override { close_now(); }
    void close_if_idle() override;

  private:
    // The request, from its head to its route (phone_http.cpp).
    void on_header(beast::error_code error);
    void read_without_body(PhoneRoute route);
    void post_route(PhoneRoute route);
    void on_body(PhoneRoute route, beast::error_code error);
    void run_route(std::function<void(PhoneReply)> body, bool waiting = false);

    // Reading (phone_reading.cpp).
    void read_next();
    void read_body(std::function<void(beast::error_code)> then);
    void drop_body(std::function<void()> then);
    void drop_body_then(PhoneAnswer answer);
    template <typename Parser> void read_rest(Parser& parser, std::function<void(beast::error_code)> then);
    void linger();
    void linger_more();

    // Writing (phone_writing.cpp).
    void refuse(PhoneAnswer answer);
    void answer(PhoneAnswer answer);
    void write_more();
    void on_written(beast::error_code error, size_t bytes);
    size_t window_bytes() const;

    void use(PlaceUse use);
    void close_now();

    std::shared_ptr<PhoneServer::Run> m_run;
    beast::tcp_stream m_stream;
    std::string m_local_address;
    Place m_place{PlaceUse::AwaitingHead, ConnectionClock::now()};

    // The request being read.
    beast::flat_buffer m_buffer{kReadBufferLimit};
    std::optional<http::request_parser<http::empty_body>> m_header;
    std::optional<http::request_parser<http::string_body>> m_body;
    std::optional<http::request_parser<DroppedBody>> m_dropped;
    std::optional<BodyBudget::Hold> m_body_hold;
    PhoneHeaders m_headers;
    // When the request being read must be in, or the winding down must end.
    ConnectionClock::time_point m_deadline;
    size_t m_lingered = 0;
    bool m_head_only = false;
    bool m_api = false;
    bool m_keep_alive = false;

    // The answer going out, and how its client takes it. The response only points into the
    // bytes of its body: the answer's own text, or a fixed answer's shared bytes.
    struct Outgoing {
        using Body = http::span_body<const char>;
        std::shared_ptr<const std::string> bytes;
        http::response<Body> response;
        std::optional<http::serializer<false, Body>> serializer;
        bool keep_alive = false;
    };
    std::unique_ptr<Outgoing> m_outgoing;
    // The connection's writing time so far, all its answers together.
    ConnectionClock::duration m_write_time{};
    ConnectionClock::time_point m_write_began;
    // The answer's bytes the client has taken, and the reading window: by its end the client
    // must have taken `m_window_goal` of them, or the whole answer.
    size_t m_taken = 0;
    ConnectionClock::time_point m_window_start;
    size_t m_window_goal = 0;
};

} // namespace mirrowvale::remote
