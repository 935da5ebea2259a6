#pragma once

// The WebKitGTK backend's own state and the pieces of it that live in files of their
// own: the page's navigation, its downloads, its file choosers, its dialogs, its context
// menu and the library channel. Only the backend's .cpp files include this header.

#include "shell/page_crashes.h"
#include "shell/page_events.h"
#include "shell/pending_saves.h"
#include "shell/webview_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace mirrowvale::shell {

// Whether the window is still there, for work that reaches the window thread when it may
// have gone: a task a worker posted, an answer of WebKit's. Such work holds the record, so
// it outlives the backend; it is read and written on the window thread only.
struct WindowLife {
    bool open = true;
};

// How the page's life ends (webkitgtk_page_life.cpp): a close waits for the page's saves,
// and a page whose web process crashed is loaded again once its saves have landed.
struct PageEnding {
    using Clock = std::chrono::steady_clock;
    bool closing = false;
    bool page_settled = false;   // the page said that every save it asked for has ended
    bool page_dead = false;      // its web process ended, and no new page has been asked for
    bool reload_pending = false; // a new page is loaded once the dead page's saves are in
    Clock::time_point deadline;  // of the close, or of the wait before the reload
    guint timer = 0;
    GCancellable* settling = nullptr; // the page's answer to the close, while awaited
};

struct WebViewShell::Backend {
    ShellOptions options;
    ShellHooks hooks;
    // Workers read the page's calls with it, so it stays as long as they need it.
    std::shared_ptr<const PageBridge> bridge;
    std::shared_ptr<WindowLife> life = std::make_shared<WindowLife>();
    std::shared_ptr<PendingSaves> saves = PendingSaves::create();
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    PageEventQueue events;
    PageEnding ending;
    PageCrashes crashes;
    // The web process extension said that the page got the library channel; the window
    // has said that the page has to do without it.
    bool channel_open = false;
    bool channel_closed_said = false;

    std::string origin_prefix() const { return std::string(kAppOrigin) + "/"; }
    bool is_app_uri(const char* uri) const {
        return uri && std::string_view(uri).starts_with(origin_prefix());
    }
    void evaluate(const std::string& script) {
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    std::string start_uri() const { return origin_prefix() + options.start_path; }
    // A close request, from the window manager, the page or WebDriver: the window stays
    // until the page's saves have landed (webkitgtk_page_life.cpp).
    void begin_close();
    // The view asks to close: the page called window.close(), or a WebDriver session ends.
    void view_asked_to_close();
};

// Runs a task on the window thread (the GTK main loop), from any thread, unless the window
// has gone by then: a task that reaches the backend never runs after it.
void post_to_window(const std::shared_ptr<WindowLife>& life, std::function<void()> task);

// Each connects its signal handlers to the backend's view or context once, at creation.
void watch_navigation(WebViewShell::Backend* backend);      // webkitgtk_navigation.cpp
void watch_downloads(WebViewShell::Backend* backend);       // webkitgtk_downloads.cpp
void watch_file_choosers(WebViewShell::Backend* backend);   // webkitgtk_file_chooser.cpp
void watch_script_dialogs(WebViewShell::Backend* backend);  // webkitgtk_script_dialogs.cpp
void watch_context_menu(WebViewShell::Backend* backend);    // webkitgtk_context_menu.cpp
void watch_library_channel(WebViewShell::Backend* backend); // webkitgtk_library_channel.cpp
void watch_page_life(WebViewShell::Backend* backend);       // webkitgtk_page_life.cpp

// The library channel (webkitgtk_library_channel.cpp): the extension is set up on the
// context before its first view; once the page's bridge is ready, the window says if the
// page came without the channel.
void open_library_channel(WebViewShell::Backend* backend);
void library_channel_page_ready(WebViewShell::Backend* backend);

} // namespace mirrowvale::shell
