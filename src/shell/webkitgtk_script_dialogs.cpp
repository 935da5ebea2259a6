// The page's alert, confirm and prompt dialogs, and its leave-this-page question. WebKitGTK
// shows them inside the web view, modal to it, under the title "JavaScript - " and the
// page's internal address. They stay WebKit's own dialogs, which WebDriver can read and
// answer, and are only titled as the window is: "Mirrowvale".
//
// The page waits for the answer, so while one is shown the page can't see its saves through
// for a close. The window keeps the one on screen, so a close can answer it as its Cancel
// would (an alert's OK); once a close has begun, the page's dialogs are answered so at once,
// unseen.

#include "shell/webkitgtk_backend.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace mirrowvale::shell {

namespace {

constexpr std::string_view kBuiltInTitleStart = "JavaScript - ";

// Retitles every built-in title label below `widget`; internal children included, since
// WebKit adds its dialogs to the view as such.
void retitle(GtkWidget* widget, gpointer title) {
    if (GTK_IS_LABEL(widget)) {
        const char* text = gtk_label_get_text(GTK_LABEL(widget));
        if (text && std::string_view(text).starts_with(kBuiltInTitleStart))
            gtk_label_set_text(GTK_LABEL(widget), static_cast<const char*>(title));
        return;
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), retitle, title);
}

// The view's children, its internal ones (WebKit's dialogs) included.
std::vector<GtkWidget*> children_of(WebKitWebView* view) {
    std::vector<GtkWidget*> children;
    gtk_container_forall(
        GTK_CONTAINER(view),
        [](GtkWidget* child, gpointer list) {
            static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
        },
        &children);
    return children;
}

// Cancel, for the dialogs that have one; an alert only has OK, which is the same here.
void answer_as_cancel(WebKitScriptDialog* dialog) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    webkit_script_dialog_close(dialog);
}

void forget_shown(WebViewShell::Backend* b) {
    auto& shown = b->shown_dialog;
    if (shown.widget)
        g_signal_handlers_disconnect_by_data(shown.widget, b);
    if (shown.dialog)
        webkit_script_dialog_unref(shown.dialog);
    shown = {};
}

// The user answered it (WebKit's widget goes then), or a close did.
void shown_dialog_gone(GtkWidget*, gpointer data) {
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    const bool leave_question = is_leave_question_shown(backend);
    forget_shown(backend);
    if (leave_question)
        leave_question_answered(backend);
}

void collect_buttons(GtkWidget* widget, gpointer list) {
    if (GTK_IS_BUTTON(widget))
        static_cast<std::vector<GtkWidget*>*>(list)->push_back(widget);
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collect_buttons, list);
}

// The close that asked the question decides by its answer (webkitgtk_page_life.cpp), which
// WebKit does not tell. Leave Page is the question's last button; Escape and Stay on Page
// close the question without a click on it. The click is seen by an emission hook, which
// runs before the button's handlers: WebKit's own handler destroys the question, and with it
// every handler connected after its own.
gboolean button_clicked(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    if (count > 0 && backend->shown_dialog.leave &&
        g_value_get_object(&values[0]) == backend->shown_dialog.leave)
        backend->ending.leave_chosen = true;
    return TRUE;
}

// A button's "clicked", which exists once the button class has been made; the class is kept
// for the process's life, as GTK keeps it once a button has been shown.
guint clicked_signal() {
    static const gpointer button_class = g_type_class_ref(GTK_TYPE_BUTTON);
    return g_signal_lookup("clicked", G_TYPE_FROM_CLASS(button_class));
}

GtkWidget* leave_button_of(GtkWidget* question) {
    std::vector<GtkWidget*> buttons;
    collect_buttons(question, &buttons);
    return buttons.empty() ? nullptr : buttons.back();
}

gboolean script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    // WebKit still uses the dialog once this handler has returned, so it is answered then.
    if (backend->ending.closing()) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer unanswered) -> gboolean {
                answer_as_cancel(static_cast<WebKitScriptDialog*>(unanswered));
                return G_SOURCE_REMOVE;
            },
            webkit_script_dialog_ref(dialog), reinterpret_cast<GDestroyNotify>(webkit_script_dialog_unref));
        return TRUE;
    }
    // WebKit's own handler builds and shows the dialog; it is then found and retitled.
    const std::vector<GtkWidget*> before = children_of(view);
    const gboolean handled = WEBKIT_WEB_VIEW_GET_CLASS(view)->script_dialog(view, dialog);
    gtk_container_forall(GTK_CONTAINER(view), retitle, const_cast<char*>(backend->options.title.c_str()));
    for (GtkWidget* child : children_of(view)) {
        if (std::find(before.begin(), before.end(), child) != before.end())
            continue;
        forget_shown(backend);
        backend->shown_dialog = {webkit_script_dialog_ref(dialog), child};
        if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            backend->ending.question_seen = true;
            backend->ending.question_put = true;
            backend->shown_dialog.leave = leave_button_of(child);
        }
        g_signal_connect(child, "destroy", G_CALLBACK(shown_dialog_gone), backend);
        break;
    }
    return handled;
}

} // namespace

bool is_leave_question_shown(const WebViewShell::Backend* backend) {
    const auto& shown = backend->shown_dialog;
    return shown.dialog &&
           webkit_script_dialog_get_dialog_type(shown.dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
}

void cancel_shown_script_dialog(WebViewShell::Backend* backend) {
    auto shown = backend->shown_dialog;
    if (!shown.dialog)
        return;
    webkit_script_dialog_ref(shown.dialog);
    forget_shown(backend);
    answer_as_cancel(shown.dialog);
    if (shown.widget)
        gtk_widget_destroy(shown.widget);
    webkit_script_dialog_unref(shown.dialog);
}

void watch_script_dialogs(WebViewShell::Backend* backend) {
    g_signal_connect(backend->view, "script-dialog", G_CALLBACK(script_dialog), backend);
    backend->leave_hook = g_signal_add_emission_hook(clicked_signal(), 0, button_clicked, backend, nullptr);
}

void stop_watching_script_dialogs(WebViewShell::Backend* backend) {
    if (backend->leave_hook)
        g_signal_remove_emission_hook(clicked_signal(), std::exchange(backend->leave_hook, 0));
}

} // namespace mirrowvale::shell
