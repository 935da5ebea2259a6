#include "shell/page_scripts.h"

#include "shell/webview_shell.h"
#include "json/writer.h"

namespace mirrowvale::shell {

namespace {

std::string json_text_of(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

} // namespace

bool is_page_download(std::string_view address) {
    const std::string blob_prefix = "blob:" + std::string(kAppOrigin) + "/";
    return address.starts_with(blob_prefix) || address.starts_with("data:");
}

std::string download_started_script(std::string_view address) {
    return "window.__mirrowvaleReceive && window.__mirrowvaleReceive.downloadStarted(" +
           json_text_of(address) + ");";
}

std::string download_ended_script(std::string_view address, const Result<std::filesystem::path>& saved) {
    const std::string outcome = saved ? "{\"path\":" + json_text_of(saved->string()) + "}"
                                      : "{\"error\":" + json_text_of(saved.error().message) + "}";
    return "window.__mirrowvaleReceive && window.__mirrowvaleReceive.downloadEnded(" + json_text_of(address) +
           "," + json_text_of(outcome) + ");";
}

std::string could_not_open_script(std::string_view address) {
    return "alert(" +
           json_text_of("Mirrowvale could not open the website automatically.\n\n" + std::string(address)) +
           ");";
}

} // namespace mirrowvale::shell
