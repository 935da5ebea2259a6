// How the page's life ends in the window: a close.
//
// A close (the window manager's close button, the page's window.close(), the end of a
// WebDriver session) keeps the window until every library save the page has asked for has
// reached the file: the page's bridge is asked to see its saves through, and the saves the
// window has received are waited for. Then the services stop and the window goes. A page
// that does not answer (frozen, or gone) and a save that does not end hold the close
// kCloseWait at most, and what was cut is said on standard error.

#include "shell/webkitgtk_backend.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace mirrowvale::shell {

namespace {

using Clock = PageEnding::Clock;

// How often the window looks whether what a close waits for has happened.
constexpr guint kTickMs = 20;

// The page's bridge (ui/shell/bridge.js) settles this once every library save the page has
// asked for has ended, those it asks for meanwhile included.
constexpr const char* kSeeSavesThrough = "return await window.__mirrowvaleReceive.settleSaves();";

void say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void finish_close(WebViewShell::Backend* b) {
    auto& ending = b->ending;
    if (ending.settling) {
        g_cancellable_cancel(ending.settling);
        g_clear_object(&ending.settling);
    }
    const auto seconds = std::to_string(kCloseWait.count());
    if (!ending.page_settled && !ending.page_dead) {
        say("Mirrowvale closed without waiting longer for its page, which had not seen its library saves "
            "through after " +
            seconds + " s; saves it had not sent yet are lost.");
        // A page that gave no answer in all that time is frozen; its web process goes with the
        // window rather than live on.
        webkit_web_view_terminate_web_process(b->view);
    }
    for (const auto& save : b->saves->describe(Clock::now()))
        say("Mirrowvale closed after waiting " + seconds + " s for " + save +
            ", which may not have reached the library file.");
    b->hooks.close_requested();
    gtk_widget_destroy(b->window);
}

gboolean tick(gpointer data) {
    auto* b = static_cast<WebViewShell::Backend*>(data);
    auto& ending = b->ending;
    const bool overdue = Clock::now() >= ending.deadline;
    const bool page_done = ending.page_settled || ending.page_dead;
    if (!(page_done && b->saves->empty()) && !overdue)
        return G_SOURCE_CONTINUE;
    ending.timer = 0;
    finish_close(b);
    return G_SOURCE_REMOVE;
}

void keep_watching(WebViewShell::Backend* b) {
    if (!b->ending.timer)
        b->ending.timer = g_timeout_add(kTickMs, tick, b);
}

// The page's answer to the close. One that can't answer (no bridge in it, or gone meanwhile)
// has nothing more to save either.
struct SettleCall {
    WebViewShell::Backend* backend; // only while life says the window is open
    std::shared_ptr<WindowLife> life;
};

void page_saw_saves_through(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SettleCall> call(static_cast<SettleCall*>(data));
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error)
        g_error_free(error);
    if (cancelled || !call->life->open)
        return;
    auto& ending = call->backend->ending;
    g_clear_object(&ending.settling);
    ending.page_settled = true;
}

void ask_page_to_see_saves_through(WebViewShell::Backend* b) {
    b->ending.settling = g_cancellable_new();
    webkit_web_view_call_async_javascript_function(b->view, kSeeSavesThrough, -1, nullptr, nullptr, nullptr,
                                                   b->ending.settling, page_saw_saves_through,
                                                   new SettleCall{b, b->life});
}

void web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* b = static_cast<WebViewShell::Backend*>(data);
    // The dead page's bridge and channel are gone with it, as on a reload: events wait for
    // the next page, which says for itself whether it has the channel.
    b->events.page_gone();
    b->channel_open = false;
    b->ending.page_dead = true;
}

} // namespace

void WebViewShell::Backend::begin_close() {
    if (ending.closing)
        return;
    ending.closing = true;
    ending.deadline = Clock::now() + kCloseWait;
    if (!ending.page_dead)
        ask_page_to_see_saves_through(this);
    keep_watching(this);
}

void WebViewShell::Backend::view_asked_to_close() {
    begin_close();
    // WebDriver takes a window that is still there once its close has returned for one it
    // cannot close, and ends the app at once. Under WebDriver the close is therefore seen
    // through here, with the window's loop running meanwhile, before the close returns.
    if (!webkit_web_view_is_controlled_by_automation(view))
        return;
    const std::shared_ptr<WindowLife> window = life;
    while (window->open)
        g_main_context_iteration(nullptr, TRUE);
}

void watch_page_life(WebViewShell::Backend* backend) {
    g_signal_connect(backend->view, "web-process-terminated", G_CALLBACK(web_process_ended), backend);
}

} // namespace mirrowvale::shell
