#include "studio/comfy_progress_relay.h"

#include "studio/studio_fixture.h"

#include <libsoup/soup.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace mirrowvale;
using namespace std::chrono_literals;
using mirrowvale::testing::eventually;

namespace {

// Every wait of these tests for something the relay bounds itself is far longer than its
// bound, so only a relay that does not keep its bound at all fails them.
constexpr auto kGenerousWait = 10s;

struct Frame {
    SoupWebsocketDataType kind;
    std::string bytes;
};

Frame text(std::string bytes) {
    return {SOUP_WEBSOCKET_DATA_TEXT, std::move(bytes)};
}

// A JSON object of exactly `size` bytes: {"p":"xxx...x"}.
std::string object_of_size(std::size_t size) {
    return R"({"p":")" + std::string(size - 8, 'x') + R"("})";
}

// A WebSocket server on loopback that libsoup runs on a thread of its own. Every socket
// it accepts at /ws gets the frames of the script, then a close when the script asks for
// one; every upgrade request's Origin header and query are noted. A refusing server
// answers /ws with 403 instead.
class SocketServer {
  public:
    struct Script {
        std::vector<Frame> frames;
        bool close_after = false;
        bool refuse = false;
    };

    explicit SocketServer(Script script) : m_script(std::move(script)), m_thread([this] { run(); }) {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_port != 0 || m_failed; });
        if (m_failed)
            throw std::runtime_error("the socket server could not listen");
    }
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;
    ~SocketServer() {
        release();
        attach(G_PRIORITY_DEFAULT, [this] { g_main_loop_quit(m_loop); });
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    std::uint16_t port() const { return m_port; }

    studio::ComfyAddress address() const { return {"127.0.0.1", m_port}; }

    // The Origin header of each upgrade request ("" when there was none) and its query.
    std::vector<std::pair<std::string, std::string>> requests() {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

    // Blocks the server's loop until release(), so it reads and answers nothing in
    // between; returns once the loop is blocked.
    void hold() {
        {
            std::lock_guard guard(m_lock);
            m_held = true;
            m_blocked = false;
        }
        attach(G_PRIORITY_DEFAULT, [this] {
            std::unique_lock lock(m_lock);
            m_blocked = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_held; });
        });
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_blocked; });
    }

    void release() {
        {
            std::lock_guard guard(m_lock);
            m_held = false;
        }
        m_changed.notify_all();
    }

    // Sends the frames to every socket once the held loop is released, ahead of anything
    // the loop has read in the meantime.
    void send_after_release(std::vector<Frame> frames) {
        attach(G_PRIORITY_HIGH, [this, frames = std::move(frames)] {
            for (auto* socket : m_sockets)
                send(SOUP_WEBSOCKET_CONNECTION(socket), frames);
        });
    }

  private:
    void run() {
        g_main_context_push_thread_default(m_context);
        SoupServer* server = soup_server_new(nullptr, nullptr);
        soup_server_add_early_handler(server, "/ws", on_request, this, nullptr);
        if (m_script.refuse)
            soup_server_add_handler(server, "/ws", on_refused, this, nullptr);
        else
            soup_server_add_websocket_handler(server, "/ws", nullptr, nullptr, on_socket, this, nullptr);
        GError* error = nullptr;
        const bool listening = soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        g_clear_error(&error);
        {
            std::lock_guard guard(m_lock);
            if (GSList* uris = listening ? soup_server_get_uris(server) : nullptr) {
                m_port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
                g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            }
            m_failed = m_port == 0;
        }
        m_changed.notify_all();
        if (!m_failed)
            g_main_loop_run(m_loop);
        soup_server_disconnect(server);
        for (auto* socket : m_sockets)
            g_object_unref(socket);
        g_object_unref(server);
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_context);
    }

    static void on_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
        auto* self = static_cast<SocketServer*>(data);
        const char* origin =
            soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
        const char* query = g_uri_get_query(soup_server_message_get_uri(message));
        std::lock_guard guard(self->m_lock);
        self->m_requests.emplace_back(origin ? origin : "", query ? query : "");
    }

    static void on_refused(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
        soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
    }

    static void send(SoupWebsocketConnection* socket, const std::vector<Frame>& frames) {
        for (const auto& frame : frames) {
            if (frame.kind == SOUP_WEBSOCKET_DATA_TEXT)
                soup_websocket_connection_send_text(socket, frame.bytes.c_str());
            else
                soup_websocket_connection_send_binary(socket, frame.bytes.data(), frame.bytes.size());
        }
    }

    static void on_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket,
                          gpointer data) {
        auto* self = static_cast<SocketServer*>(data);
        self->m_sockets.push_back(G_OBJECT(g_object_ref(socket)));
        send(socket, self->m_script.frames);
        if (self->m_script.close_after)
            soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    }

    // Runs the task once on the server's loop, at the priority given.
    void attach(gint priority, std::function<void()> task) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, priority);
        g_source_set_callback(
            source,
            +[](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(task)),
            +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, m_context);
        g_source_unref(source);
    }

    Script m_script;
    GMainContext* m_context = g_main_context_new();
    GMainLoop* m_loop = g_main_loop_new(m_context, FALSE);
    std::vector<GObject*> m_sockets; // the server's thread only
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::uint16_t m_port = 0;
    bool m_failed = false;
    bool m_held = false;
    bool m_blocked = false;
    std::vector<std::pair<std::string, std::string>> m_requests;
    std::thread m_thread;
};

// What reached the sink, in order.
class Received {
  public:
    studio::ComfyMessageSink sink() {
        return [this](std::string payload) {
            std::lock_guard guard(m_lock);
            m_payloads.push_back(std::move(payload));
        };
    }
    std::vector<std::string> payloads() {
        std::lock_guard guard(m_lock);
        return m_payloads;
    }

  private:
    std::mutex m_lock;
    std::vector<std::string> m_payloads;
};

// Texts as a failure shows them: each up to 60 bytes, with its length.
std::vector<std::string> shortened(const std::vector<std::string>& texts) {
    std::vector<std::string> shown;
    for (const auto& text : texts)
        shown.push_back(text.substr(0, 60) + " (" + std::to_string(text.size()) + " bytes)");
    return shown;
}

studio::ComfyRelayLimits short_limits() {
    studio::ComfyRelayLimits limits;
    limits.connect = 300ms;
    limits.close = 300ms;
    return limits;
}

// For a test that needs the socket open: a busy machine under the sanitizers can take more
// than the short bound to open it.
studio::ComfyRelayLimits limits_that_open() {
    auto limits = short_limits();
    limits.connect = kGenerousWait;
    return limits;
}

// Opens on a thread of the test's, so that a relay that never returns fails the test.
studio::ComfyProgressRelay open_within_bound(const studio::ComfyAddress& address,
                                             studio::ComfyMessageSink sink,
                                             const studio::ComfyRelayLimits& limits) {
    auto opening = std::async(std::launch::async, [&] {
        return studio::ComfyProgressRelay::open(address, "mirrowvale", std::move(sink), limits);
    });
    if (opening.wait_for(kGenerousWait) != std::future_status::ready)
        ADD_FAILURE() << "opening did not end within its bound";
    return opening.get();
}

void close_within_bound(studio::ComfyProgressRelay& relay) {
    auto closing = std::async(std::launch::async, [&] { relay.close(); });
    EXPECT_EQ(closing.wait_for(kGenerousWait), std::future_status::ready)
        << "closing did not end within its bound";
}

TEST(ComfyMessagePayload, only_one_json_object_within_the_limit_is_handed_on) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> payload;
    };
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::vector<Case> cases{
        {"a progress frame", R"({"type":"progress","data":{"value":3,"max":25,"prompt_id":"p"}})",
         R"({"data":{"max":25,"prompt_id":"p","value":3},"type":"progress"})"},
        {"white space and keys out of order", " {\n \"b\" : 1 ,\t\"a\" : [true, null] }\r\n",
         R"({"a":[true,null],"b":1})"},
        {"markup and script in a text", R"({"m":"</script><img onerror=x>\u2028"})",
         "{\"m\":\"</script><img onerror=x>\u2028\"}"},
        {"an object of exactly the limit", object_of_size(studio::kLargestRelayedText),
         object_of_size(studio::kLargestRelayedText)},
        {"an object one byte over the limit", object_of_size(studio::kLargestRelayedText + 1), std::nullopt},
        {"an array", "[1,2]", std::nullopt},
        {"a string", R"("status")", std::nullopt},
        {"a number", "25", std::nullopt},
        {"null", "null", std::nullopt},
        {"nothing", "", std::nullopt},
        {"not JSON", "progress 3/25", std::nullopt},
        {"an object with text after it", R"({"a":1} {"b":2})", std::nullopt},
        {"an object with a repeated brace", R"({"a":1}})", std::nullopt},
        {"an object nested too deep", "{\"a\":" + deep + "}", std::nullopt},
        {"invalid UTF-8", "{\"a\":\"\xff\xfe\"}", std::nullopt},
        {"a byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(studio::comfy_message_payload(c.text), c.payload);
    }
}

TEST(ComfyProgressRelay, hands_on_each_text_object_in_order_up_to_the_close) {
    // Written with their keys sorted, as they come out again.
    const std::string status = R"({"data":{"sid":"mirrowvale"},"type":"status"})";
    const std::string done = R"({"data":{"prompt_id":"p"},"type":"execution_success"})";
    SocketServer server({{text(status)}});
    Received received;
    auto limits = limits_that_open();
    limits.close = kGenerousWait;
    auto relay = open_within_bound(server.address(), received.sink(), limits);
    ASSERT_TRUE(relay.is_open());
    ASSERT_TRUE(eventually([&] { return received.payloads().size() == 1; }));

    // The job's last frames leave the server only as the relay closes, as when a job ends
    // just before the generation reads its history: the relay still hands them all on,
    // since the server answers the close only after them.
    server.hold();
    server.send_after_release({
        {SOUP_WEBSOCKET_DATA_BINARY, std::string("\x00\x00\x00\x01preview", 11)},
        text("[1,2]"),
        text("not json"),
        text(object_of_size(studio::kLargestRelayedText + 1)),
        text(R"({ "b" : 1, "a" : {"y":[true,null]} })"),
        text(object_of_size(studio::kLargestRelayedText)),
        text(done),
    });
    auto closing = std::async(std::launch::async, [&] { relay.close(); });
    // Gives the relay's close a moment to reach the held server first; the outcome does
    // not depend on it.
    std::this_thread::sleep_for(100ms);
    server.release();
    EXPECT_EQ(closing.wait_for(kGenerousWait), std::future_status::ready);
    EXPECT_FALSE(relay.is_open());
    EXPECT_EQ(shortened(received.payloads()), shortened({status, R"({"a":{"y":[true,null]},"b":1})",
                                                         object_of_size(studio::kLargestRelayedText), done}));
    // ComfyUI sees a client without an origin, under the generation's client id.
    EXPECT_EQ(server.requests(),
              (std::vector<std::pair<std::string, std::string>>{{"", "clientId=mirrowvale"}}));
}

// A listening socket that never accepts: the system completes the connection, and the
// upgrade request then waits for an answer that never comes.
class SilentListener {
  public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the silent listener could not listen");
        m_port = ntohs(address.sin_port);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener() { ::close(m_fd); }

    std::uint16_t port() const { return m_port; }

    // Takes the waiting connection and reads it until its client ends it; what it sent,
    // or nothing when it did not end it within the wait.
    std::optional<std::string> read_until_client_leaves() {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) != 1)
            return std::nullopt;
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        std::string received;
        char buffer[4096];
        for (int reads = 0; connection >= 0 && reads < 100; ++reads) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 5000) != 1)
                break;
            const auto count = ::read(connection, buffer, sizeof buffer);
            if (count <= 0) {
                ::close(connection);
                return received;
            }
            received.append(buffer, static_cast<std::size_t>(count));
        }
        if (connection >= 0)
            ::close(connection);
        return std::nullopt;
    }

  private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

TEST(ComfyProgressRelay, a_socket_that_cannot_open_hands_on_nothing_and_holds_nothing_up) {
    SocketServer refusing({{text(R"({"type":"status"})")}, false, true});
    SilentListener silent;
    struct Case {
        std::string name;
        std::uint16_t port;
    };
    const std::vector<Case> cases{
        {"nothing listens on the port", mirrowvale::testing::free_port()},
        {"the server refuses the upgrade", refusing.port()},
        {"the server never answers the upgrade", silent.port()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Received received;
        auto relay = open_within_bound({"127.0.0.1", c.port}, received.sink(), short_limits());
        EXPECT_FALSE(relay.is_open());
        close_within_bound(relay);
        EXPECT_TRUE(received.payloads().empty());
    }
    EXPECT_EQ(refusing.requests().size(), 1u);
    // The relay gave up on the silent server rather than leave its request waiting.
    const auto request = silent.read_until_client_leaves();
    ASSERT_TRUE(request) << "the relay kept the connection";
    EXPECT_EQ(request->rfind("GET /ws?clientId=mirrowvale HTTP/1.1\r\n", 0), 0u) << *request;
}

TEST(ComfyProgressRelay, a_sink_that_falls_behind_loses_frames_instead_of_queueing_them) {
    SocketServer::Script script;
    for (int n = 0; n < 1000; ++n)
        script.frames.push_back(text(R"({"n":)" + std::to_string(n) + "}"));
    script.close_after = true;
    SocketServer server(std::move(script));

    auto limits = limits_that_open();
    limits.waiting_frames = 8;
    limits.close = kGenerousWait;
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::vector<int> seen;
    auto relay = open_within_bound(
        server.address(),
        [&](std::string payload) {
            std::unique_lock guard(lock);
            seen.push_back(json::Value::parse(payload)["n"].get<int>());
            changed.notify_all();
            changed.wait(guard, [&] { return released; });
        },
        limits);

    // The sink holds the first frame while the server sends every other one and closes.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return !seen.empty();
    }));
    ASSERT_TRUE(eventually([&] { return !relay.is_open(); }));
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    close_within_bound(relay);

    // The one the sink held, the few that waited, in the order sent; the rest were dropped.
    ASSERT_GE(seen.size(), limits.waiting_frames);
    EXPECT_LE(seen.size(), limits.waiting_frames + 1);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(ComfyProgressRelay, closing_gives_up_on_a_server_that_never_answers_the_close) {
    SocketServer server({{text(R"({"type":"status"})")}});
    Received received;
    auto relay = open_within_bound(server.address(), received.sink(), limits_that_open());
    ASSERT_TRUE(relay.is_open());
    ASSERT_TRUE(eventually([&] { return received.payloads().size() == 1; }));
    server.hold();
    close_within_bound(relay);
    server.release();
    EXPECT_EQ(received.payloads(), std::vector<std::string>{R"({"type":"status"})"});
}

} // namespace
