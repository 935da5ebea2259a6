// The page's alert, confirm and prompt dialogs. WebKitGTK shows them inside the web view,
// modal to it, under the title "JavaScript - " and the page's internal address. They stay
// WebKit's own dialogs, which WebDriver can read and answer, and are only titled as the
// window is: "Mirrowvale".

#include "shell/webkitgtk_backend.h"

#include <string_view>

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

gboolean script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    // WebKit's own handler builds and shows the dialog; it is then found and retitled.
    const gboolean handled = WEBKIT_WEB_VIEW_GET_CLASS(view)->script_dialog(view, dialog);
    gtk_container_forall(GTK_CONTAINER(view), retitle, const_cast<char*>(backend->options.title.c_str()));
    return handled;
}

} // namespace

void watch_script_dialogs(WebViewShell::Backend* backend) {
    g_signal_connect(backend->view, "script-dialog", G_CALLBACK(script_dialog), backend);
}

} // namespace mirrowvale::shell
