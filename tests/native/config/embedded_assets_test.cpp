/*
 * Compares the assets embedded in the program with the source files they come from. Paths go
 * through serve_asset on one shared table, and the bytes that come back are held against files
 * read at run time from MIRROWVALE_UI_DESKTOP. The page needs its version placeholder filled in
 * before it can be compared. The last two tests call decompress_asset directly, on the stored
 * entries of both tables and on a damaged one.
 */
#include "config/app_identity.h"
#include "config/embedded_assets.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace mirrowvale::config;

namespace {

constexpr std::string_view kVersionPlaceholder = "@MIRROWVALE_VERSION@";

// The table is built on the first call and shared by the tests after that.
const EmbeddedAssetTable& page() {
    static const EmbeddedAssetTable table = page_asset_table();
    return table;
}

// A file that cannot be opened gives an empty string and no error, so a wrong path shows up as a
// size mismatch in the caller.
std::string source_text(const std::filesystem::path& relative) {
    std::ifstream in(std::filesystem::path(MIRROWVALE_UI_DESKTOP) / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page as the build embeds it: the source with the version written in.
std::string page_with_version() {
    std::string text = source_text("index.html");
    // The search resumes behind the inserted version, so the new text is not scanned again.
    for (auto at = text.find(kVersionPlaceholder); at != std::string::npos;
         at = text.find(kVersionPlaceholder, at + kVersion.size()))
        text.replace(at, kVersionPlaceholder.size(), kVersion);
    return text;
}

TEST(EmbeddedAssets, unknown_and_folder_paths_fall_back_to_the_page) {
    const std::string expected = page_with_version();
    for (const char* path : {"/", "/index.html", "index.html", "/index", "/no/such/asset.png", "/video",
                             "/video/", "/../../etc/passwd"}) {
        SCOPED_TRACE(path);
        auto asset = serve_asset(page(), path);
        ASSERT_TRUE(asset) << asset.error().message;
        EXPECT_EQ(asset->media_type, "text/html");
        EXPECT_EQ(asset->bytes.size(), expected.size());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full.
        EXPECT_TRUE(asset->bytes == expected) << "the embedded page differs from index.html with its version";
    }
}

TEST(EmbeddedAssets, the_page_carries_the_version_of_the_build) {
    // Without this check, the search for a leftover placeholder below would pass even if the
    // source had none to replace.
    ASSERT_NE(source_text("index.html").find(kVersionPlaceholder), std::string::npos)
        << "index.html no longer shows the version";
    auto asset = serve_asset(page(), "/index.html");
    ASSERT_TRUE(asset) << asset.error().message;
    EXPECT_EQ(asset->bytes.find(kVersionPlaceholder), std::string::npos);
    EXPECT_NE(asset->bytes.find(kVersion), std::string::npos);
}

TEST(EmbeddedAssets, media_come_back_whole_with_their_types) {
    struct Case {
        const char* path;
        const char* media_type;
    };
    for (const auto& c :
         {Case{"/video/mirrowvale-startup.mp4", "video/mp4"},
          Case{"/mirrowvale-header-banner.png", "image/png"}, Case{"/styles/shell.css", "text/css"},
          Case{"/scripts/boot/main.js", "text/javascript"}}) {
        SCOPED_TRACE(c.path);
        auto asset = serve_asset(page(), c.path);
        ASSERT_TRUE(asset) << asset.error().message;
        EXPECT_EQ(asset->media_type, c.media_type);
        // Skipping the leading slash matters: joining a folder with an absolute path drops the
        // folder, so "/styles/shell.css" has to become "styles/shell.css".
        const std::string expected = source_text(c.path + 1);
        EXPECT_EQ(asset->bytes.size(), expected.size());
        EXPECT_TRUE(asset->bytes == expected) << "the embedded asset differs from its file";
    }
}

TEST(EmbeddedAssets, every_stored_stream_decodes_to_its_plain_size_and_text_shrinks) {
    for (const auto& table : {page_asset_table(), shell_asset_table()}) {
        for (const auto& asset : table.assets()) {
            SCOPED_TRACE(std::string(asset.key));
            auto plain = decompress_asset(asset);
            ASSERT_TRUE(plain) << plain.error().message;
            EXPECT_EQ(plain->size(), asset.plain_size);
            // Only scripts and pages must shrink; images and video are compressed already and may
            // not.
            if (asset.key.ends_with(".js") || asset.key.ends_with(".html")) {
                EXPECT_LT(asset.stored.size(), asset.plain_size);
            }
        }
    }
}

TEST(EmbeddedAssets, damaged_stream_is_reported) {
    static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
    EmbeddedAsset asset{"/broken.html", garbage, 10};
    auto plain = decompress_asset(asset);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, "the embedded asset /broken.html is damaged");
}

} // namespace
