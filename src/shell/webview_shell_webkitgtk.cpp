#include "shell/webview_shell.h"

#include "shell/content_policy.h"
#include "shell/glib_tasks.h"
#include "shell/webkitgtk_backend.h"
#include "json/strict_reader.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mirrowvale::shell {

void post_to_window(const std::shared_ptr<WindowLife>& life, std::function<void()> task) {
    auto* heap = new std::function<void()>([life, task = std::move(task)] {
        if (life->open)
            task();
    });
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// Finishes a request of the app's scheme with `bytes` as its body. The policy goes with
// every reply rather than the page alone, so no document of the app's origin, however it
// was reached, is ever shown without it.
void finish_with(WebKitURISchemeRequest* request, int status, std::string bytes,
                 const std::string& media_type,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> extra_headers = {}) {
    auto* body = new std::string(std::move(bytes));
    GInputStream* stream =
        g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), [](gpointer) {});
    g_object_set_data_full(G_OBJECT(stream), "mirrowvale-bytes", body,
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_length(headers, static_cast<goffset>(body->size()));
    soup_message_headers_append(headers, "Content-Type", media_type.c_str());
    soup_message_headers_append(headers, std::string(kContentPolicyHeader).c_str(),
                                std::string(kContentPolicy).c_str());
    for (const auto& [name, value] : extra_headers)
        soup_message_headers_append(headers, std::string(name).c_str(), std::string(value).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// One request of the page's bridge on its way through the window. A library save carries
// the whole library, so its body and the message in it are read on a worker thread; acting
// on the message and replying happen on the window thread, while the window is there. Until
// its message has been read it may be a save, which a close waits for.
struct BridgeExchange {
    WebViewShell::Backend* backend; // only on the window thread, while life says it is open
    std::shared_ptr<WindowLife> life;
    std::shared_ptr<const PageBridge> bridge;
    WebKitURISchemeRequest* request;
    std::string token, origin;
    GInputStream* body_stream = nullptr;
    size_t body_size = 0; // as the request announces it; 0 when it does not
    bool body_unreadable = false;
    PageMessage message;
    PendingSaves::Hold save;

    BridgeExchange(WebViewShell::Backend* b, WebKitURISchemeRequest* r)
        : backend(b), life(b->life), bridge(b->bridge), request(r), save(b->saves->hold()) {
        g_object_ref(request);
    }
    ~BridgeExchange() {
        if (body_stream)
            g_object_unref(body_stream);
        g_object_unref(request);
    }
    BridgeExchange(const BridgeExchange&) = delete;
    BridgeExchange& operator=(const BridgeExchange&) = delete;
};
using SharedExchange = std::shared_ptr<BridgeExchange>;

// The body is read a piece at a time into one reused buffer and appended to the text, which
// is sized up front when the request says how long its body is: each byte of a large save is
// then written into fresh memory once, with room after it for the reader.
constexpr gsize kBodyPiece = 1 << 20;

std::optional<std::string> read_whole_stream(GInputStream* stream, size_t expected_size) {
    std::string text;
    // The announced size is only a hint: one the memory cannot hold is not reserved.
    try {
        text.reserve(expected_size + json::kReadPadding);
    } catch (const std::exception&) {
    }
    std::vector<char> piece(kBodyPiece);
    for (;;) {
        GError* error = nullptr;
        const gssize got = g_input_stream_read(stream, piece.data(), piece.size(), nullptr, &error);
        if (got < 0) {
            g_error_free(error);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(piece.data(), static_cast<size_t>(got));
    }
    if (text.capacity() - text.size() < json::kReadPadding)
        text.reserve(text.size() + json::kReadPadding);
    return text;
}

void finish_empty(WebKitURISchemeRequest* request, int status) {
    finish_with(request, status, std::string(), "text/plain");
}

void act_on_message(const SharedExchange& exchange) {
    if (!exchange->life->open)
        return;
    WebViewShell::Backend* backend = exchange->backend;
    if (exchange->body_unreadable)
        return finish_empty(exchange->request, 400);
    auto receipt = backend->bridge->act(std::move(exchange->message), [exchange](BridgeAnswer answer) {
        // A save has landed once it is answered; the close need not wait for the reply.
        exchange->save.reset();
        post_to_window(exchange->life, [exchange, answer = std::move(answer)]() mutable {
            const std::string_view outcome = outcome_text(answer);
            finish_with(exchange->request, reply_status(Receipt::Answering), std::move(answer.json_text),
                        "application/json", {{kOutcomeHeader, outcome}});
        });
    });
    if (receipt == Receipt::Answering)
        return;
    finish_empty(exchange->request, reply_status(receipt));
    if (receipt == Receipt::Ready) {
        if (backend->hooks.page_ready)
            backend->hooks.page_ready();
        library_channel_page_ready(backend);
        for (const auto& script : backend->events.page_ready())
            backend->evaluate(script);
    }
}

void read_message_off_window(BridgeExchange& exchange) {
    // A body larger than memory gets the reply of an unreadable one rather than ending the app.
    try {
        std::optional<std::string> body = std::string();
        if (exchange.body_stream)
            body = read_whole_stream(exchange.body_stream, exchange.body_size);
        if (body)
            exchange.message = exchange.bridge->read({exchange.token, exchange.origin, *body});
        else
            exchange.body_unreadable = true;
    } catch (const std::bad_alloc&) {
        exchange.body_unreadable = true;
    }
    if (exchange.message.kind != PageMessage::Kind::Invoke || !is_library_save(exchange.message.command))
        exchange.save.reset();
}

void read_message(const SharedExchange& exchange) {
    run_off_main_thread([exchange] { read_message_off_window(*exchange); },
                        [exchange] { act_on_message(exchange); });
}

// Only the app's own page, shown in this window's main frame, may post to the bridge; the
// token and origin checks of the protocol come on top of that.
void receive_bridge_request(WebViewShell::Backend* backend, WebKitURISchemeRequest* request) {
    if (webkit_uri_scheme_request_get_web_view(request) != backend->view ||
        !backend->is_app_uri(webkit_web_view_get_uri(backend->view)))
        return finish_empty(request, reply_status(Receipt::Ignored));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST")
        return finish_empty(request, 405);

    auto exchange = std::make_shared<BridgeExchange>(backend, request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    auto header = [headers](std::string_view name) {
        const char* value =
            headers ? soup_message_headers_get_one(headers, std::string(name).c_str()) : nullptr;
        return std::string(value ? value : "");
    };
    exchange->token = header(kTokenHeader);
    exchange->origin = header("Origin");
    // WebKitGTK ends the whole program when it is asked for a body that the page posted as
    // a Blob, so the body of a request is not touched before the token shows it comes from
    // the page's bridge, which posts text only.
    if (!backend->bridge->is_own_page(exchange->token, exchange->origin))
        return finish_empty(request, reply_status(Receipt::Ignored));
    exchange->body_stream = webkit_uri_scheme_request_get_http_body(request);
    if (headers)
        exchange->body_size =
            static_cast<size_t>(std::max<goffset>(0, soup_message_headers_get_content_length(headers)));
    read_message(exchange);
}

void serve_asset(WebViewShell::Backend* backend, WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = backend->hooks.serve(path ? path : "/");
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    finish_with(request, 200, std::move(asset->bytes), asset->media_type);
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && std::string_view(path) == kBridgePath)
        return receive_bridge_request(backend, request);
    serve_asset(backend, request);
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_STARTED)
        return;
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    backend->events.page_gone();
    if (backend->hooks.page_gone)
        backend->hooks.page_gone();
}

// The window stays until the close is done with it (webkitgtk_page_life.cpp).
gboolean window_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebViewShell::Backend*>(data)->request_close();
    return TRUE;
}

void window_destroyed(GtkWidget*, gpointer data) {
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    backend->life->open = false;
    if (backend->ending.timer)
        g_source_remove(std::exchange(backend->ending.timer, 0));
    if (backend->ending.ask_timer)
        g_source_remove(std::exchange(backend->ending.ask_timer, 0));
    stop_watching_script_dialogs(backend);
    // A signal that comes while the app ends after its window takes its default action.
    stop_closing_on_signals(backend);
    gtk_main_quit();
}

// window.close() from the page, or the end of a WebDriver session.
void view_close(WebKitWebView*, gpointer data) {
    static_cast<WebViewShell::Backend*>(data)->view_asked_to_close();
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<WebViewShell::Backend*>(data)->view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, backend->options.app_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(backend->options.app_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), backend);
}

void set_icon(GtkWidget* window, const std::string& png) {
    if (png.empty())
        return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
            gtk_window_set_icon(GTK_WINDOW(window), icon);
    }
    g_object_unref(loader);
}

// The window and the view show the page's own background from the first frame, so the
// window is never white while the page loads.
void paint_background(GtkWidget* window, WebKitWebView* view, const std::string& colour) {
    GdkRGBA rgba;
    if (colour.empty() || !gdk_rgba_parse(&rgba, colour.c_str()))
        return;
    webkit_web_view_set_background_color(view, &rgba);
    GtkCssProvider* provider = gtk_css_provider_new();
    const std::string css = "window { background-color: " + colour + "; }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// A test's stand-in certificate is trusted for its host only when the test's authority
// issued it for that host; WebKit then accepts exactly that certificate there.
Result<void> trust_test_server(WebKitWebContext* context, const TestServerTrust& trust) {
    auto load = [](const std::filesystem::path& file) -> Result<GTlsCertificate*> {
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(file.c_str(), &error);
        if (!certificate) {
            Error failed{"the test certificate " + file.string() + " cannot be read: " + error->message};
            g_error_free(error);
            return failed;
        }
        return certificate;
    };
    GTlsCertificate* authority = TRY(load(trust.authority));
    auto server = load(trust.server_certificate);
    if (!server) {
        g_object_unref(authority);
        return server.error();
    }
    GSocketConnectable* identity = g_network_address_new(trust.host.c_str(), 443);
    const GTlsCertificateFlags problems = g_tls_certificate_verify(*server, identity, authority);
    g_object_unref(identity);
    g_object_unref(authority);
    if (problems == 0)
        webkit_web_context_allow_tls_certificate_for_host(context, *server, trust.host.c_str());
    g_object_unref(*server);
    if (problems != 0)
        return Error{"the test server certificate is not one of the test authority's for " + trust.host};
    return {};
}

} // namespace

WebViewShell::WebViewShell(std::unique_ptr<Backend> backend) : m_backend(std::move(backend)) {}

WebViewShell::~WebViewShell() {
    m_backend->life->open = false;
}

Result<std::unique_ptr<WebViewShell>> WebViewShell::create(ShellOptions options, ShellHooks hooks) {
    if (!gtk_init_check(nullptr, nullptr))
        return Error{"failed to initialize GTK (is a display available?)"};
    auto backend = std::make_unique<Backend>();
    backend->options = std::move(options);
    auto bridge = PageBridge::create(hooks.bridge, std::string(kAppOrigin));
    if (!bridge)
        return bridge.error();
    backend->bridge = std::make_shared<const PageBridge>(std::move(*bridge));
    backend->hooks = std::move(hooks);
    Backend* b = backend.get();
    const auto& o = b->options;

    // Persistent storage: the page's local storage survives from one run to the next.
    const auto data_folder = o.storage_folder / "data";
    const auto cache_folder = o.storage_folder / "cache";
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr);
    b->context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_register_uri_scheme(b->context, std::string(kAppScheme).c_str(), serve_request, b,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(b->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
    open_library_channel(b);
    if (o.automation) {
        webkit_web_context_set_automation_allowed(b->context, TRUE);
        g_signal_connect(b->context, "automation-started", G_CALLBACK(automation_started), b);
        if (o.test_server_trust)
            TRY(trust_test_server(b->context, *o.test_server_trust));
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string install = o.bridge_script + "\n" + b->bridge->install_script(EventPath::WindowScripts);
    WebKitUserScript* script =
        webkit_user_script_new(install.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    b->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", b->context,
                                           "user-content-manager", content, "is-controlled-by-automation",
                                           o.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(b->view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    g_signal_connect(b->view, "load-changed", G_CALLBACK(load_changed), b);
    g_signal_connect(b->view, "close", G_CALLBACK(view_close), b);
    watch_navigation(b);
    watch_downloads(b);
    watch_file_choosers(b);
    watch_script_dialogs(b);
    watch_context_menu(b);
    watch_library_channel(b);
    watch_page_life(b);

    b->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(b->window), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(b->window), o.width, o.height);
    gtk_widget_set_size_request(GTK_WIDGET(b->view), o.min_width, o.min_height);
    set_icon(b->window, o.window_icon_png);
    gtk_container_add(GTK_CONTAINER(b->window), GTK_WIDGET(b->view));
    paint_background(b->window, b->view, o.background);
    g_signal_connect(b->window, "delete-event", G_CALLBACK(window_delete), b);
    g_signal_connect(b->window, "destroy", G_CALLBACK(window_destroyed), b);
    close_on_signals(b);
    return std::unique_ptr<WebViewShell>(new WebViewShell(std::move(backend)));
}

Result<void> WebViewShell::run() {
    Backend* b = m_backend.get();
    gtk_widget_show_all(b->window);
    gtk_window_present(GTK_WINDOW(b->window));
    webkit_web_view_load_uri(b->view, b->start_uri().c_str());
    gtk_main();
    return {};
}

std::function<void(std::string, std::string)> WebViewShell::emitter() const {
    return [b = m_backend.get(), life = m_backend->life](std::string event, std::string payload_json) {
        post_to_window(life, [b, script = deliver_script(event, payload_json)]() mutable {
            if (auto now = b->events.offer(std::move(script)))
                b->evaluate(*now);
        });
    };
}

std::function<void()> WebViewShell::presenter() const {
    return [b = m_backend.get(), life = m_backend->life] {
        post_to_window(life, [b] { gtk_window_present(GTK_WINDOW(b->window)); });
    };
}

} // namespace mirrowvale::shell
