// How the page's life ends in the window: a close, and a crash of its web process.
//
// A close (the window manager's close button, the page's window.close(), the end of a
// WebDriver session) keeps the window until every library save the page has asked for has
// reached the file: the page's bridge is asked to see its saves through, and the saves the
// window has received are waited for. Then the services stop and the window goes. A page
// that does not answer (frozen, or gone) and a save that does not end hold the close
// kCloseWait at most, and what was cut is said on standard error.
//
// A page whose web process ended unasked is loaded again from the library file, once the
// saves the dead page had sent have landed, so the new page reads them; what the dead page
// had not sent is gone. A page that keeps failing is not loaded again: the user is told so,
// and where the library file is, and the window closes.

#include "shell/webkitgtk_backend.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace mirrowvale::shell {

namespace {

using Clock = PageEnding::Clock;

// How often the window looks whether what a close or a reload waits for has happened.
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

void reload_page(WebViewShell::Backend* b) {
    b->ending.reload_pending = false;
    b->ending.page_dead = false;
    webkit_web_view_load_uri(b->view, b->start_uri().c_str());
}

gboolean tick(gpointer data) {
    auto* b = static_cast<WebViewShell::Backend*>(data);
    auto& ending = b->ending;
    const bool overdue = Clock::now() >= ending.deadline;
    if (ending.closing) {
        const bool page_done = ending.page_settled || ending.page_dead;
        if (!(page_done && b->saves->empty()) && !overdue)
            return G_SOURCE_CONTINUE;
        ending.timer = 0;
        finish_close(b);
        return G_SOURCE_REMOVE;
    }
    if (ending.reload_pending && (b->saves->empty() || overdue))
        reload_page(b);
    if (ending.reload_pending)
        return G_SOURCE_CONTINUE;
    ending.timer = 0;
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

std::string why_it_ended(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "its web process crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "its web process ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        break;
    }
    return "its web process was ended";
}

void failure_message_closed(GtkDialog* dialog, gint, gpointer data) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    static_cast<WebViewShell::Backend*>(data)->begin_close();
}

// The window shows a native message instead of the page, since the page can't show one.
void tell_page_keeps_failing(WebViewShell::Backend* b, const std::string& why) {
    const std::string limit = std::to_string(PageCrashes::kTooMany);
    say("Mirrowvale's page stopped again (" + why + "), " + limit +
        " times within a minute, so Mirrowvale does not load it again.");
    const std::string file = b->options.library_file.empty() ? std::string("in Mirrowvale's data folder")
                                                             : b->options.library_file.string();
    const std::string details =
        "Its page stopped " + limit +
        " times within a minute, so Mirrowvale has stopped loading it. Everything that was saved is kept in "
        "your library file:\n\n" +
        file + "\n\nMirrowvale closes when you close this message. Start it again to go on.";
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(b->window), static_cast<GtkDialogFlags>(GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_ERROR,
        GTK_BUTTONS_CLOSE, "%s", "Mirrowvale's page keeps failing.");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", details.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Mirrowvale");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    g_signal_connect(dialog, "response", G_CALLBACK(failure_message_closed), b);
    gtk_widget_show(dialog);
}

void web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* b = static_cast<WebViewShell::Backend*>(data);
    // The dead page's bridge and channel are gone with it, as on a reload: events wait for
    // the next page, which says for itself whether it has the channel.
    b->events.page_gone();
    b->channel_open = false;
    b->ending.page_dead = true;
    if (b->hooks.page_gone)
        b->hooks.page_gone();
    if (b->ending.closing)
        return;
    const std::string why = why_it_ended(reason);
    if (!b->crashes.note_crash(Clock::now()))
        return tell_page_keeps_failing(b, why);
    say("Mirrowvale's page stopped (" + why +
        "), so Mirrowvale loads it again from the library file; what it had not saved is lost.");
    b->ending.reload_pending = true;
    b->ending.deadline = Clock::now() + kCloseWait;
    keep_watching(b);
}

} // namespace

void WebViewShell::Backend::begin_close() {
    if (ending.closing)
        return;
    ending.closing = true;
    ending.reload_pending = false;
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
