#pragma once

// The vendor's version manifest and the choice of the download page it may name.

#include "platform/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::online {

struct MirrowvaleVersionManifest {
    std::string executableVersion;
    std::optional<std::string> downloadPage; // absent or null: none
};

// One JSON value, the manifest's object (each key at most once, other keys skipped) or
// its array form; the message is the reader's.
Result<MirrowvaleVersionManifest> read_version_manifest(std::string_view text);

// The manifest's page only when it begins, byte for byte, with the vendor site prefix.
std::optional<std::string> vendor_download_page(const std::optional<std::string>& page,
                                                std::string_view vendor_site_prefix);

// The given page, or the default download page when there is none.
std::string default_download_page(std::optional<std::string> page, std::string_view default_page);

} // namespace mirrowvale::online
