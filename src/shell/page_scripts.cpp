/*
 * Builds the JavaScript the window runs in its page and tests download addresses by prefix;
 * running the scripts is left to the caller.
 */
#include "shell/page_scripts.h"

#include "shell/webview_shell.h"
#include "json/writer.h"

namespace mirrowvale::shell {

bool is_page_download(std::string_view address) {
    // The closing slash keeps out a longer host that merely begins with the app's origin.
    const std::string blob_prefix = "blob:" + std::string(kAppOrigin) + "/";
    return address.starts_with(blob_prefix) || address.starts_with("data:");
}

std::string download_started_script(std::string_view address) {
    return "window.__mirrowvaleReceive && window.__mirrowvaleReceive.downloadStarted(" +
           json::string_text(address) + ");";
}

std::string download_ended_script(std::string_view address, const Result<std::filesystem::path>& saved) {
    // This is JSON text that is quoted once more below, so the bridge receives a string to parse:
    // {"path":"/a"} travels as "{\"path\":\"/a\"}".
    const std::string outcome = saved ? "{\"path\":" + json::string_text(saved->string()) + "}"
                                      : "{\"error\":" + json::string_text(saved.error().message) + "}";
    return "window.__mirrowvaleReceive && window.__mirrowvaleReceive.downloadEnded(" +
           json::string_text(address) + "," + json::string_text(outcome) + ");";
}

std::string could_not_open_script(std::string_view address) {
    return "alert(" +
           json::string_text("Mirrowvale could not open the website automatically.\n\n" +
                             std::string(address)) +
           ");";
}

} // namespace mirrowvale::shell
