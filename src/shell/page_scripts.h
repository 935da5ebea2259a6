#pragma once

// What the window evaluates in its page besides events, and which addresses the page may
// download. Every text travels as a JSON string the bridge (ui/shell/bridge.js) parses or
// the page shows, so nothing that came from outside can become code.

#include "platform/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace mirrowvale::shell {

// An address the app's own page made for a download: a blob of the app's origin, or a
// data: address. Nothing else may be downloaded.
bool is_page_download(std::string_view address);

// Tells the page's bridge that the download of `address` has begun, then how it ended:
// where the file was saved, or why it was not.
std::string download_started_script(std::string_view address);
std::string download_ended_script(std::string_view address, const Result<std::filesystem::path>& saved);

// Shows the user an address the system could not open, so it can be typed by hand.
std::string could_not_open_script(std::string_view address);

// Asks the page's bridge what the file chooser being opened accepts: the `accept` and
// `multiple` of the file input the user activated last, as JSON text.
inline constexpr std::string_view kFileChooserQuery =
    "window.__mirrowvaleReceive && window.__mirrowvaleReceive.fileChooser ? "
    "window.__mirrowvaleReceive.fileChooser() : ''";

} // namespace mirrowvale::shell
