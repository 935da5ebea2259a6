// The page's downloads (an export without an export folder): saved into the user's
// download folder as a browser saves them, and reported to the page's bridge, so the page
// says where the file went only once it is there, or why it is not. Downloads of anything
// but the page's own addresses are cancelled.

#include "platform/downloads.h"
#include "shell/page_scripts.h"
#include "shell/webkitgtk_backend.h"

#include <memory>
#include <string>

namespace mirrowvale::shell {

namespace {

struct PageDownload {
    WebViewShell::Backend* backend;
    std::string address;
    std::optional<platform::DownloadFile> file; // once its destination is chosen
    std::string failure;                        // the first reason it failed, if any
};

PageDownload* state_of(WebKitDownload* download) {
    return static_cast<PageDownload*>(g_object_get_data(G_OBJECT(download), "mirrowvale-download"));
}

Result<platform::DownloadFile> prepare_file(const char* suggested_name) {
    auto folder = TRY(platform::download_folder());
    return platform::begin_download(folder, suggested_name ? suggested_name : "");
}

// The file goes into a fresh temporary file of the download folder, which is made first:
// a folder that cannot be written is found here, with the system's reason, rather than
// after WebKit has failed with a reason of its own that says nothing.
gboolean decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
    PageDownload* state = state_of(download);
    auto file = prepare_file(suggested_name);
    if (!file) {
        state->failure = file.error().message;
        webkit_download_cancel(download);
        return TRUE;
    }
    state->file = std::move(*file);
    // The temporary file exists already, so WebKit must be allowed to write over it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, state->file->temporary.c_str());
    return TRUE;
}

void download_failed(WebKitDownload*, GError* error, gpointer data) {
    auto* state = static_cast<PageDownload*>(data);
    if (state->failure.empty())
        state->failure = error && error->message ? error->message : "the download failed";
}

// "finished" follows every download, failed or not; the page hears of it exactly once.
void download_finished(WebKitDownload*, gpointer data) {
    auto* state = static_cast<PageDownload*>(data);
    Result<std::filesystem::path> saved = Error{state->failure};
    if (!state->file && state->failure.empty())
        saved = Error{"the download ended before it had a place to go"};
    else if (state->file && state->failure.empty())
        saved = platform::finish_download(*state->file);
    if (!saved && state->file)
        platform::abandon_download(*state->file);
    state->backend->evaluate(download_ended_script(state->address, saved));
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    const std::string address = uri ? uri : "";
    if (webkit_download_get_web_view(download) != backend->view || !is_page_download(address)) {
        webkit_download_cancel(download);
        return;
    }
    auto* state = new PageDownload{backend, address, std::nullopt, {}};
    g_object_set_data_full(G_OBJECT(download), "mirrowvale-download", state,
                           [](gpointer p) { delete static_cast<PageDownload*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(download_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(download_finished), state);
    backend->evaluate(download_started_script(address));
}

} // namespace

void watch_downloads(WebViewShell::Backend* backend) {
    g_signal_connect(backend->context, "download-started", G_CALLBACK(download_started), backend);
}

} // namespace mirrowvale::shell
