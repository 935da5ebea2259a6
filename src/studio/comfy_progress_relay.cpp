#include "studio/comfy_progress_relay.h"

#include "studio/frame_handoff.h"
#include "json/strict_reader.h"
#include "json/writer.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace mirrowvale::studio {

namespace {

using Clock = std::chrono::steady_clock;

// The opener waits this much past the connect limit for the loop's own word, which the
// loop's timer gives as the limit passes; the margin only covers the thread's start.
constexpr std::chrono::milliseconds kOpenMargin{100};

// After the socket is let go, its stream still closes on the loop, and a cancelled
// connect still answers there; the loop runs for them, but no longer than this.
constexpr std::chrono::milliseconds kTeardownLimit{250};

using GText = std::unique_ptr<gchar, decltype(&g_free)>;

std::string socket_uri(const ComfyAddress& address, std::string_view client_id) {
    const std::string id(client_id);
    const GText escaped(g_uri_escape_string(id.c_str(), nullptr, FALSE), g_free);
    const std::string query = std::string("clientId=") + escaped.get();
    // g_uri_join puts an IPv6 address in brackets; the query is escaped already.
    const GText uri(g_uri_join(G_URI_FLAGS_ENCODED, "ws", nullptr, address.host.c_str(), address.port, "/ws",
                               query.c_str(), nullptr),
                    g_free);
    return uri ? std::string(uri.get()) : std::string();
}

guint milliseconds_of(std::chrono::milliseconds span) {
    return static_cast<guint>(std::max<std::chrono::milliseconds::rep>(span.count(), 0));
}

enum class SocketState { Opening, Open, Ended };

} // namespace

std::optional<std::string> comfy_message_payload(std::string_view text, std::size_t largest) {
    if (text.size() > largest)
        return std::nullopt;
    auto value = json::read_strict(text);
    if (!value || !value->is_object())
        return std::nullopt;
    return json::write_compact(*value);
}

// The socket lives on a main context of its own, run by a thread of its own: the
// generation runs on a worker thread, and the test host has no GTK loop at all. Frames go
// from the loop to the sink through the handoff, so a slow sink never stalls the loop.
struct ComfyProgressRelay::Loop {
    Loop(ComfyMessageSink sink, const ComfyRelayLimits& relay_limits)
        : limits(relay_limits), handoff(std::move(sink), relay_limits.waiting_frames),
          context(g_main_context_new()), main_loop(g_main_loop_new(context, FALSE)),
          cancellable(g_cancellable_new()) {}
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    ~Loop() {
        g_object_unref(cancellable);
        g_main_loop_unref(main_loop);
        g_main_context_unref(context);
    }

    const ComfyRelayLimits limits;
    FrameHandoff handoff;
    GMainContext* context;
    GMainLoop* main_loop;
    GCancellable* cancellable;
    std::thread thread;

    // Touched on the loop's thread only.
    SoupSession* session = nullptr;
    SoupWebsocketConnection* socket = nullptr;
    GSource* timer = nullptr;
    bool connecting = false;
    // Sockets let go of while their streams still close on the loop; an entry turns null
    // once its socket is gone.
    std::list<gpointer> letting_go;
    bool closing = false;
    bool ending = false;

    // What the opener and is_open() see.
    mutable std::mutex lock;
    std::condition_variable changed;
    SocketState state = SocketState::Opening;

    void set_state(SocketState next) {
        {
            std::lock_guard guard(lock);
            state = next;
        }
        changed.notify_all();
    }

    void start_timer(std::chrono::milliseconds after, GSourceFunc function) {
        stop_timer();
        timer = g_timeout_source_new(milliseconds_of(after));
        g_source_set_callback(timer, function, this, nullptr);
        g_source_attach(timer, context);
    }

    void stop_timer() {
        if (!timer)
            return;
        g_source_destroy(timer);
        g_clear_pointer(&timer, g_source_unref);
    }

    void run(const std::string& uri, Clock::time_point deadline) {
        g_main_context_push_thread_default(context);
        session = soup_session_new();
        // ComfyUI runs on this machine, so its socket never goes through a proxy, whatever
        // the environment says.
        soup_session_set_proxy_resolver(session, nullptr);
        // Without the extension manager no compression is offered, so what a frame holds
        // is no larger than what arrived.
        soup_session_remove_feature_by_type(session, SOUP_TYPE_WEBSOCKET_EXTENSION_MANAGER);
        SoupMessage* message = uri.empty() ? nullptr : soup_message_new("GET", uri.c_str());
        if (!message) {
            set_state(SocketState::Ended);
        } else {
            connecting = true;
            // No origin: ComfyUI lets a client without one through, as any other program.
            soup_session_websocket_connect_async(session, message, nullptr, nullptr, G_PRIORITY_DEFAULT,
                                                 cancellable, on_connected, this);
            g_object_unref(message);
            start_timer(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                        give_up_opening);
            g_main_loop_run(main_loop);
        }
        tear_down();
        g_main_context_pop_thread_default(context);
    }

    void let_go(SoupWebsocketConnection* closing_socket) {
        g_signal_handlers_disconnect_by_data(closing_socket, this);
        gpointer& slot = letting_go.emplace_back(closing_socket);
        g_object_add_weak_pointer(G_OBJECT(closing_socket), &slot);
        g_object_unref(closing_socket);
    }

    bool still_closing() const {
        return connecting || std::any_of(letting_go.begin(), letting_go.end(), [](gpointer s) { return s; });
    }

    void tear_down() {
        ending = true;
        stop_timer();
        g_cancellable_cancel(cancellable);
        if (socket)
            let_go(std::exchange(socket, nullptr));
        g_clear_object(&session);
        bool expired = false;
        GSource* guard = g_timeout_source_new(milliseconds_of(kTeardownLimit));
        g_source_set_callback(
            guard,
            +[](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &expired, nullptr);
        g_source_attach(guard, context);
        while (still_closing() && !expired)
            g_main_context_iteration(context, TRUE);
        g_source_destroy(guard);
        g_source_unref(guard);
        for (auto& slot : letting_go)
            if (slot)
                g_object_remove_weak_pointer(G_OBJECT(slot), &slot);
    }

    static void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Loop*>(data);
        self->connecting = false;
        GError* error = nullptr;
        SoupWebsocketConnection* opened =
            soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
        g_clear_error(&error);
        if (!opened || self->closing || self->ending) {
            if (opened)
                self->let_go(opened);
            self->set_state(SocketState::Ended);
            return;
        }
        self->stop_timer();
        soup_websocket_connection_set_max_incoming_payload_size(opened, self->limits.largest_frame);
        g_signal_connect(opened, "message", G_CALLBACK(on_message), self);
        g_signal_connect(opened, "closed", G_CALLBACK(on_closed), self);
        self->socket = opened;
        self->set_state(SocketState::Open);
    }

    static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
        auto* self = static_cast<Loop*>(data);
        if (type != SOUP_WEBSOCKET_DATA_TEXT)
            return;
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
        if (auto payload = comfy_message_payload(std::string_view(bytes, size), self->limits.largest_text))
            self->handoff.offer(std::move(*payload));
    }

    static void on_closed(SoupWebsocketConnection*, gpointer data) {
        auto* self = static_cast<Loop*>(data);
        self->set_state(SocketState::Ended);
        if (self->closing)
            g_main_loop_quit(self->main_loop);
    }

    static gboolean give_up_opening(gpointer data) {
        auto* self = static_cast<Loop*>(data);
        g_clear_pointer(&self->timer, g_source_unref);
        g_cancellable_cancel(self->cancellable);
        return G_SOURCE_REMOVE;
    }

    static gboolean give_up_closing(gpointer data) {
        auto* self = static_cast<Loop*>(data);
        g_clear_pointer(&self->timer, g_source_unref);
        g_main_loop_quit(self->main_loop);
        return G_SOURCE_REMOVE;
    }

    // The close handshake is waited for because ComfyUI answers it only after every frame
    // it sent before, so the frames of a job that just ended all arrive.
    static gboolean begin_close(gpointer data) {
        auto* self = static_cast<Loop*>(data);
        self->closing = true;
        g_cancellable_cancel(self->cancellable);
        if (!self->socket ||
            soup_websocket_connection_get_state(self->socket) == SOUP_WEBSOCKET_STATE_CLOSED) {
            g_main_loop_quit(self->main_loop);
            return G_SOURCE_REMOVE;
        }
        self->start_timer(self->limits.close, give_up_closing);
        if (soup_websocket_connection_get_state(self->socket) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(self->socket, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
        return G_SOURCE_REMOVE;
    }
};

ComfyProgressRelay::ComfyProgressRelay(std::unique_ptr<Loop> loop) : m_loop(std::move(loop)) {}

ComfyProgressRelay::ComfyProgressRelay(ComfyProgressRelay&&) noexcept = default;

ComfyProgressRelay& ComfyProgressRelay::operator=(ComfyProgressRelay&& other) noexcept {
    if (this != &other) {
        close();
        m_loop = std::move(other.m_loop);
    }
    return *this;
}

ComfyProgressRelay::~ComfyProgressRelay() {
    close();
}

ComfyProgressRelay ComfyProgressRelay::open(const ComfyAddress& address, std::string_view client_id,
                                            ComfyMessageSink sink, const ComfyRelayLimits& limits) {
    if (!sink)
        return ComfyProgressRelay(nullptr);
    auto loop = std::make_unique<Loop>(std::move(sink), limits);
    const auto deadline = Clock::now() + limits.connect;
    loop->thread = std::thread(
        [relay = loop.get(), uri = socket_uri(address, client_id), deadline] { relay->run(uri, deadline); });
    {
        std::unique_lock lock(loop->lock);
        loop->changed.wait_until(lock, deadline + kOpenMargin,
                                 [&] { return loop->state != SocketState::Opening; });
    }
    return ComfyProgressRelay(std::move(loop));
}

bool ComfyProgressRelay::is_open() const {
    if (!m_loop)
        return false;
    std::lock_guard guard(m_loop->lock);
    return m_loop->state == SocketState::Open;
}

void ComfyProgressRelay::close() {
    if (!m_loop)
        return;
    // Attached rather than invoked, so begin_close never runs on this thread.
    GSource* request = g_idle_source_new();
    g_source_set_callback(request, Loop::begin_close, m_loop.get(), nullptr);
    g_source_attach(request, m_loop->context);
    g_source_unref(request);
    m_loop->thread.join();
    m_loop->handoff.finish(m_loop->limits.close);
    m_loop.reset();
}

} // namespace mirrowvale::studio
