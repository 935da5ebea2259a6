/*
 * Reads the version manifest's JSON into a record and settles which download page to use.
 * vendor_download_page drops a page outside the vendor's prefix, and default_download_page then
 * fills the gap.
 */
#include "online/version_manifest.h"

#include "json/record_reader.h"
#include "json/strict_reader.h"

#include <array>

namespace mirrowvale::online {

namespace {

using json::FieldKind;
using json::Presence;

constexpr std::string_view kRecordName = "MirrowvaleVersionManifest";

constexpr std::array<json::FieldShape, 2> kShape{{
    {"executableVersion", FieldKind::Any},
    {"downloadPage", FieldKind::Any},
}};

// The order matters: read_version_manifest takes fields[0] as the version and fields[1] as the
// page.
constexpr std::array<json::FieldRule, 2> kRules{{
    {"executableVersion", Presence::Required},
    {"downloadPage", Presence::Optional},
}};

} // namespace

Result<MirrowvaleVersionManifest> read_version_manifest(std::string_view text) {
    static constexpr json::RecordShape shape{kRecordName, kShape};
    auto value = TRY(json::read_strict(text, &shape));
    // The reader has refused repeated keys, trailing text and overlong arrays already.
    auto fields = TRY(json::take_record_fields(value, kRecordName, kRules));
    MirrowvaleVersionManifest manifest;
    manifest.executableVersion = TRY(json::read_text(*fields[0]));
    // An absent page is a null pointer and must be tested before is_null; a JSON null counts as
    // absent too, but another value that read_text refuses fails the whole manifest.
    if (fields[1] && !fields[1]->is_null())
        manifest.downloadPage = TRY(json::read_text(*fields[1]));
    return manifest;
}

std::optional<std::string> vendor_download_page(const std::optional<std::string>& page,
                                                std::string_view vendor_site_prefix) {
    if (!page || !page->starts_with(vendor_site_prefix))
        return std::nullopt;
    return page;
}

std::string default_download_page(std::optional<std::string> page, std::string_view default_page) {
    if (page)
        return std::move(*page);
    return std::string(default_page);
}

} // namespace mirrowvale::online
