#pragma once

// The WebKitGTK backend's own state and the pieces of it that live in files of their
// own: the page's navigation, its downloads, its file choosers, its dialogs, its context
// menu and the library channel. Only the backend's .cpp files include this header.

#include "shell/close_progress.h"
#include "shell/page_crashes.h"
#include "shell/page_events.h"
#include "shell/pending_saves.h"
#include "shell/webview_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirrowvale::shell {

// Whether the window is still there, for work that reaches the window thread when it may
// have gone: a task a worker posted, an answer of WebKit's. Such work holds the record, so
// it outlives the backend; it is read and written on the window thread only.
struct WindowLife {
    bool open = true;
};

// How the page's life ends (webkitgtk_page_life.cpp): a close from the window manager first
// asks the page whether it may be left, a close waits for the page's saves, and a page whose
// web process crashed is loaded again once its saves have landed.
struct PageEnding {
    using Clock = std::chrono::steady_clock;
    bool asking = false;           // the page is asked whether it may be left
    guint ask_timer = 0;           // gives up on a page that does not answer that
    bool question_seen = false;    // the page put the question to the user since the last look
    bool question_put = false;     // the page put the question since it was asked
    bool leave_chosen = false;     // and the user answered it with Leave Page
    GCancellable* asked = nullptr; // the call answered once the asking is over
    std::optional<CloseProgress> close;
    bool page_dead = false;      // its web process ended, and no new page has been asked for
    bool reload_pending = false; // a new page is loaded once the dead page's saves are in
    Clock::time_point deadline;  // of the wait before the reload
    guint timer = 0;
    GCancellable* settling = nullptr; // the page's answer to the close, while awaited

    bool closing() const { return close.has_value(); }
};

// The page's message box or leave-this-page question on screen, while there is one
// (webkitgtk_script_dialogs.cpp).
struct ShownScriptDialog {
    WebKitScriptDialog* dialog = nullptr; // held while shown
    GtkWidget* widget = nullptr;          // WebKit's widget that shows it in the view
    GtkWidget* leave = nullptr;           // the leave question's Leave Page button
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
    ShownScriptDialog shown_dialog;
    gulong leave_hook = 0; // sees a click on the shown question's Leave Page
    // SIGTERM, SIGINT and SIGHUP close the window until the first of them has come.
    std::vector<guint> signal_sources;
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
    // The window manager asks to close: the page is asked first whether it may be left,
    // as leaving it would (webkitgtk_page_life.cpp).
    void request_close();
    // A close that asks nothing: the window stays until the page's saves have landed, or
    // until `deadline` at most; `page_frozen`: the page left the window's question whether
    // it may be left unanswered until then.
    void begin_close(PageEnding::Clock::time_point deadline, bool page_frozen = false);
    void begin_close();
    // The view asks to close: the page called window.close(), or a WebDriver session ends,
    // or the page said it may be left.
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

// The page's script dialogs (webkitgtk_script_dialogs.cpp): whether the one on screen is the
// page's question whether it may be left, and answering the one on screen as its Cancel
// would (an alert's OK). A close that goes ahead answers that question too, which then
// matters no more: WebKit may take it as Leave.
bool is_leave_question_shown(const WebViewShell::Backend* backend);
void cancel_shown_script_dialog(WebViewShell::Backend* backend);
void stop_watching_script_dialogs(WebViewShell::Backend* backend);

// The user answered the page's question whether it may be left; the close that asked it
// decides once the page has answered too (webkitgtk_page_life.cpp).
void leave_question_answered(WebViewShell::Backend* backend);

// SIGTERM, SIGINT and SIGHUP close the window as begin_close() does; a second one, while
// that close runs, ends the process at once (webkitgtk_page_life.cpp).
void close_on_signals(WebViewShell::Backend* backend);
void stop_closing_on_signals(WebViewShell::Backend* backend);

} // namespace mirrowvale::shell
