// The page's file choosers (imports, images): the system's own file dialog, modal to the
// window, filtered by the whole `accept` list of the input the user activated, with an
// "All files" filter beside it, and allowing several files when the input does. It opens
// in the folder last chosen from, at first in the download folder, where exports land.

#include "platform/downloads.h"
#include "shell/file_chooser_filter.h"
#include "shell/page_scripts.h"
#include "shell/webkitgtk_backend.h"

#include <string>
#include <vector>

namespace mirrowvale::shell {

namespace {

// The folder of the last file chosen in this run.
std::string g_last_folder;

std::string starting_folder() {
    if (!g_last_folder.empty() && g_file_test(g_last_folder.c_str(), G_FILE_TEST_IS_DIR))
        return g_last_folder;
    if (auto downloads = platform::download_folder();
        downloads && g_file_test(downloads->c_str(), G_FILE_TEST_IS_DIR))
        return downloads->string();
    return g_get_home_dir();
}

struct ChooserRun {
    WebViewShell::Backend* backend;
    WebKitFileChooserRequest* request; // one reference of its own until the dialog answers
};

std::vector<std::string> webkit_mime_types(WebKitFileChooserRequest* request) {
    std::vector<std::string> types;
    if (const gchar* const* listed = webkit_file_chooser_request_get_mime_types(request)) {
        for (size_t i = 0; listed[i]; ++i)
            types.emplace_back(listed[i]);
    }
    return types;
}

// The page's list when it is the list of this chooser; else what WebKit knows of it.
std::optional<ChooserFilter> filter_for(WebKitFileChooserRequest* request, const std::string& reported) {
    const auto mime_types = webkit_mime_types(request);
    if (auto accept = read_reported_accept(reported)) {
        if (auto filter = accept_filter(*accept); filter && agrees_with(*filter, mime_types))
            return filter;
    }
    std::string listed;
    for (const auto& type : mime_types)
        listed += (listed.empty() ? "" : ",") + type;
    return accept_filter(listed);
}

void add_filter(GtkFileChooser* chooser, const std::string& name, const std::vector<std::string>& patterns,
                const std::vector<std::string>& mime_types) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& pattern : patterns)
        gtk_file_filter_add_pattern(filter, pattern.c_str());
    for (const auto& type : mime_types)
        gtk_file_filter_add_mime_type(filter, type.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
}

void chooser_answered(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<WebKitFileChooserRequest*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        std::vector<const gchar*> files;
        for (GSList* item = chosen; item; item = item->next)
            files.push_back(static_cast<const gchar*>(item->data));
        if (chosen) {
            gchar* folder = g_path_get_dirname(static_cast<const gchar*>(chosen->data));
            g_last_folder = folder;
            g_free(folder);
        }
        files.push_back(nullptr);
        webkit_file_chooser_request_select_files(request, files.data());
        g_slist_free_full(chosen, g_free);
    } else {
        webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
    g_object_unref(dialog);
}

void show_chooser(WebViewShell::Backend* backend, WebKitFileChooserRequest* request,
                  const std::optional<ChooserFilter>& filter) {
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(multiple ? "Choose Files" : "Choose a File", GTK_WINDOW(backend->window),
                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    // The first filter added is the one the chooser starts with.
    if (filter)
        add_filter(chooser, filter->name, filter->patterns, filter->mime_types);
    add_filter(chooser, "All files", {"*"}, {});
    gtk_file_chooser_set_current_folder(chooser, starting_folder().c_str());
    if (const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request);
        selected && *selected)
        gtk_file_chooser_select_filename(chooser, selected[0]);
    g_signal_connect(dialog, "response", G_CALLBACK(chooser_answered), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void accept_list_read(GObject* view, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<ChooserRun*>(data);
    std::string reported;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
        if (jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            reported = text;
            g_free(text);
        }
        g_object_unref(value);
    }

    show_chooser(run->backend, run->request, filter_for(run->request, reported));
    delete run;
}

// The page's bridge saw which input the user activated; it is asked for that input's
// list before the dialog opens.
gboolean run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {

    auto* run = new ChooserRun{static_cast<WebViewShell::Backend*>(data), request};
    g_object_ref(request);
    const std::string query(kFileChooserQuery);
    webkit_web_view_evaluate_javascript(view, query.c_str(), static_cast<gssize>(query.size()), nullptr,
                                        nullptr, nullptr, accept_list_read, run);
    return TRUE;
}

} // namespace

void watch_file_choosers(WebViewShell::Backend* backend) {
    g_signal_connect(backend->view, "run-file-chooser", G_CALLBACK(run_file_chooser), backend);
}

} // namespace mirrowvale::shell
