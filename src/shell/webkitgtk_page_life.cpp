// How the page's life ends in the window: a close, and a crash of its web process.
//
// A close from the window manager first asks the page as leaving it would: a page that asks
// the user whether to leave (the character editor with unsaved changes) may be kept, and
// then nothing ends. A close that goes ahead (the page may be left, the page's
// window.close(), the end of a WebDriver session, SIGTERM, SIGINT or SIGHUP) asks nothing
// more: the window stops taking input, a message box the page shows is answered as its
// Cancel would, and the window stays until every library save the page has asked for has
// reached the file (close_progress.h). Then the services stop and the window goes. A page
// that does not answer (frozen, or gone) and a save that does not end hold the close
// kCloseWait at most, and what was cut is said on standard error.
//
// A page whose web process ended unasked is loaded again from the library file, once the
// saves the dead page had sent have landed, so the new page reads them; what the dead page
// had not sent is gone. A page that keeps failing is not loaded again: the user is told so,
// and where the library file is, and the window closes.

#include "shell/webkitgtk_backend.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace mirrowvale::shell {

namespace {

using Clock = PageEnding::Clock;
using Step = CloseProgress::Step;

// How often the window looks whether what a close or a reload waits for has happened.
constexpr guint kTickMs = 20;

// The page's bridge (ui/shell/bridge.js) answers this, with the number of library saves the
// page has asked for since it loaded, once none of them is unfinished.
constexpr const char* kSeeSavesThrough = "return await window.__mirrowvaleReceive.settleSaves();";
// Answered once the page has done what reached it before: the request to leave it included,
// with the question it asked the user about it.
constexpr const char* kAnswerWhenDone = "return true;";

void say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void cancel_call(GCancellable*& call) {
    if (!call)
        return;
    g_cancellable_cancel(call);
    g_clear_object(&call);
}

void finish_close(WebViewShell::Backend* b) {
    auto& ending = b->ending;
    cancel_call(ending.settling);
    const auto seconds = std::to_string(kCloseWait.count());
    if (ending.close->page_owed_answer()) {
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
    if (!ending.close->services_stopped())
        b->hooks.close_requested();
    gtk_widget_destroy(b->window);
}

void reload_page(WebViewShell::Backend* b) {
    b->ending.reload_pending = false;
    b->ending.page_dead = false;
    webkit_web_view_load_uri(b->view, b->start_uri().c_str());
}

// A call of the window's to the page, answered on the window thread.
struct PageCall {
    WebViewShell::Backend* backend; // only while life says the window is open
    std::shared_ptr<WindowLife> life;
};

// What a call to the page came back with: nothing to act on when the call was given up or
// the window has gone; else the number the page answered with, if it answered one.
struct PageAnswer {
    bool heard = false;
    std::optional<double> number;
};

PageAnswer answer_of(GObject* view, GAsyncResult* result, const PageCall& call) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    PageAnswer answer;
    answer.heard = !(error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) && call.life->open;
    if (error)
        g_error_free(error);
    if (value) {
        if (jsc_value_is_number(value))
            answer.number = jsc_value_to_double(value);
        g_object_unref(value);
    }
    return answer;
}

void call_page(WebViewShell::Backend* b, const char* body, GCancellable*& cancellable,
               GAsyncReadyCallback done) {
    cancellable = g_cancellable_new();
    webkit_web_view_call_async_javascript_function(b->view, body, -1, nullptr, nullptr, nullptr, cancellable,
                                                   done, new PageCall{b, b->life});
}

// The page's answer to the close. One that can't answer (no bridge in it, or gone meanwhile)
// has nothing more to save either.
void page_saw_saves_through(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PageCall> call(static_cast<PageCall*>(data));
    const PageAnswer answer = answer_of(view, result, *call);
    if (!answer.heard)
        return;
    auto& ending = call->backend->ending;
    g_clear_object(&ending.settling);
    std::optional<uint64_t> saves_asked_for;
    if (answer.number)
        saves_asked_for = static_cast<uint64_t>(*answer.number);
    ending.close->page_answered(saves_asked_for);
}

// Takes the close as far as it can go now; false once the window is going.
bool advance_close(WebViewShell::Backend* b) {
    for (;;) {
        switch (b->ending.close->next(!b->saves->empty(), Clock::now())) {
        case Step::Wait:
            return true;
        case Step::AskPage:
            call_page(b, kSeeSavesThrough, b->ending.settling, page_saw_saves_through);
            return true;
        case Step::StopServices:
            b->hooks.close_requested();
            break;
        case Step::Finish:
            finish_close(b);
            return false;
        }
    }
}

gboolean tick(gpointer data) {
    auto* b = static_cast<WebViewShell::Backend*>(data);
    auto& ending = b->ending;
    if (ending.closing()) {
        if (advance_close(b))
            return G_SOURCE_CONTINUE;
        ending.timer = 0;
        return G_SOURCE_REMOVE;
    }
    if (ending.reload_pending && (b->saves->empty() || Clock::now() >= ending.deadline))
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

void stop_asking(WebViewShell::Backend* b) {
    auto& ending = b->ending;
    ending.asking = false;
    cancel_call(ending.asked);
    if (ending.ask_timer)
        g_source_remove(std::exchange(ending.ask_timer, 0));
}

// The page has done what the request to leave it brought, so this decides the close: it
// stays only when the user answered the question with Stay on Page. WebKit's own close signal
// can't decide it: WebKit gives the page 50 ms to answer the request, and again after the
// user's answer, and takes a busy page's silence for consent. Its close signal then comes
// before a question the page has yet to ask, or after the user chose to stay.
void page_was_asked(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PageCall> call(static_cast<PageCall*>(data));
    if (!answer_of(view, result, *call).heard)
        return;
    auto* b = call->backend;
    g_clear_object(&b->ending.asked);
    // An answer that overtook the user's is asked for again once the user has answered.
    if (is_leave_question_shown(b))
        return;
    const bool stay = b->ending.question_put && !b->ending.leave_chosen;
    stop_asking(b);
    if (!stay)
        b->begin_close();
}

// A page that has not answered in all that time, nor asked the user anything, is frozen. One
// that asks, or has asked since the last look (the user may have chosen to stay a moment
// ago, and the page's answer is on its way), is alive: it gets as long again, so a page that
// freezes after the user stayed still gives way to the close it holds.
gboolean page_did_not_answer_ask(gpointer data) {
    auto* b = static_cast<WebViewShell::Backend*>(data);
    b->ending.ask_timer = 0;
    if (is_leave_question_shown(b) || std::exchange(b->ending.question_seen, false)) {
        b->ending.ask_timer =
            g_timeout_add_seconds(static_cast<guint>(kCloseWait.count()), page_did_not_answer_ask, b);
        return G_SOURCE_REMOVE;
    }
    b->begin_close(Clock::now(), true);
    return G_SOURCE_REMOVE;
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
    if (b->ending.closing()) {
        b->ending.close->page_gone();
        return;
    }
    // A page that died while it was asked whether it may be left can't keep the window.
    if (b->ending.asking)
        return b->begin_close();
    const std::string why = why_it_ended(reason);
    if (!b->crashes.note_crash(Clock::now()))
        return tell_page_keeps_failing(b, why);
    say("Mirrowvale's page stopped (" + why +
        "), so Mirrowvale loads it again from the library file; what it had not saved is lost.");
    b->ending.reload_pending = true;
    b->ending.deadline = Clock::now() + kCloseWait;
    keep_watching(b);
}

gboolean signal_came(gpointer data) {
    auto* b = static_cast<WebViewShell::Backend*>(data);
    // With no handler left, the next signal ends the process at once.
    stop_closing_on_signals(b);
    b->begin_close();
    return G_SOURCE_REMOVE;
}

} // namespace

void WebViewShell::Backend::request_close() {
    if (ending.closing() || ending.asking)
        return;
    if (ending.page_dead)
        return begin_close();
    // The page can't hear the request while it waits for an answer.
    cancel_shown_script_dialog(this);
    ending.question_seen = false;
    ending.question_put = false;
    ending.leave_chosen = false;
    // A view without a web process, or whose page can be left unasked, closes at once, inside
    // this call; from then on, the page's answer decides.
    const std::shared_ptr<WindowLife> window = life;
    webkit_web_view_try_close(view);
    if (!window->open || ending.closing())
        return;
    ending.asking = true;
    call_page(this, kAnswerWhenDone, ending.asked, page_was_asked);
    ending.ask_timer =
        g_timeout_add_seconds(static_cast<guint>(kCloseWait.count()), page_did_not_answer_ask, this);
}

void leave_question_answered(WebViewShell::Backend* backend) {
    auto& ending = backend->ending;
    if (ending.asking && !ending.asked)
        call_page(backend, kAnswerWhenDone, ending.asked, page_was_asked);
}

void WebViewShell::Backend::begin_close() {
    begin_close(Clock::now() + kCloseWait);
}

void WebViewShell::Backend::begin_close(Clock::time_point deadline, bool page_frozen) {
    if (ending.closing())
        return;
    stop_asking(this);
    ending.reload_pending = false;
    ending.close.emplace(deadline, page_frozen);
    if (ending.page_dead)
        ending.close->page_gone();
    // What the user types or clicks from now on would come after the page's last save.
    gtk_widget_set_sensitive(GTK_WIDGET(view), FALSE);
    // A page waiting for the user's answer can't see its saves through.
    cancel_shown_script_dialog(this);
    if (!advance_close(this))
        return;
    keep_watching(this);
}

void WebViewShell::Backend::view_asked_to_close() {
    // While the page is asked whether it may be left, its answer decides (page_was_asked).
    if (ending.asking && !webkit_web_view_is_controlled_by_automation(view))
        return;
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

void close_on_signals(WebViewShell::Backend* backend) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        backend->signal_sources.push_back(g_unix_signal_add(signal, signal_came, backend));
}

void stop_closing_on_signals(WebViewShell::Backend* backend) {
    for (guint source : std::exchange(backend->signal_sources, {}))
        g_source_remove(source);
}

} // namespace mirrowvale::shell
