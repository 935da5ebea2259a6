#pragma once

// The filter of a file chooser, built from the `accept` list of the file input that opened
// it. WebKitGTK hands its embedder the list's MIME types only, so a chooser built from them
// alone hides files known by their extension (the app's own exchange files); the bridge
// tells the window the whole list instead (ui/shell/bridge.js).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirrowvale::shell {

struct ChooserFilter {
    std::string name;                  // shown in the chooser, e.g. "Supported files (*.mirrowvale, *.json)"
    std::vector<std::string> patterns; // shell patterns that ignore letter case, e.g. "*.[jJ][sS][oO][nN]"
    std::vector<std::string> mime_types; // as the list gives them, "image/*" included
};

// Extensions (".mirrowvale") become patterns and MIME types ("application/json",
// "image/*") stay MIME types; anything else is skipped. No usable entry: no filter.
std::optional<ChooserFilter> accept_filter(std::string_view accept);

// The `accept` list the page reports for the chooser being opened ({"accept": text}), or
// nothing when the text says otherwise.
std::optional<std::string> read_reported_accept(std::string_view json_text);

// Whether the reported list is the one of the chooser WebKit opens: the MIME types of both
// agree (WebKit knows only those). A list that does not agree is not used.
bool agrees_with(const ChooserFilter& reported, const std::vector<std::string>& webkit_mime_types);

} // namespace mirrowvale::shell
