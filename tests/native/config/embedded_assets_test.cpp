#include "config/embedded_assets.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace mirrowvale::config;

namespace {

const EmbeddedAssetTable& page() {
    static const EmbeddedAssetTable table = page_asset_table();
    return table;
}

TEST(EmbeddedAssets, unknown_and_folder_paths_fall_back_to_the_page) {
    const auto page_file = std::filesystem::path(MIRROWVALE_UI_DESKTOP) / "index.html";
    for (const char* path : {"/", "/index.html", "index.html", "/index", "/no/such/asset.png", "/video",
                             "/video/", "/../../etc/passwd"}) {
        SCOPED_TRACE(path);
        auto asset = serve_asset(page(), path);
        ASSERT_TRUE(asset) << asset.error().message;
        EXPECT_EQ(asset->media_type, "text/html");
        EXPECT_EQ(asset->bytes.size(), std::filesystem::file_size(page_file));
    }
}

TEST(EmbeddedAssets, media_come_back_whole_with_their_types) {
    struct Case {
        const char* path;
        const char* media_type;
    };
    for (const auto& c :
         {Case{"/video/mirrowvale-startup.mp4", "video/mp4"},
          Case{"/mirrowvale-header-banner.png", "image/png"}, Case{"/styles/shell.css", "text/css"},
          Case{"/scripts/shell/boot.js", "text/javascript"}}) {
        SCOPED_TRACE(c.path);
        auto asset = serve_asset(page(), c.path);
        ASSERT_TRUE(asset) << asset.error().message;
        EXPECT_EQ(asset->media_type, c.media_type);
        EXPECT_EQ(asset->bytes.size(),
                  std::filesystem::file_size(std::filesystem::path(MIRROWVALE_UI_DESKTOP) / (c.path + 1)));
    }
}

TEST(EmbeddedAssets, every_stored_stream_decodes_to_its_plain_size_and_text_shrinks) {
    for (const auto& table : {page_asset_table(), shell_asset_table()}) {
        for (const auto& asset : table.assets()) {
            SCOPED_TRACE(std::string(asset.key));
            auto plain = decompress_asset(asset);
            ASSERT_TRUE(plain) << plain.error().message;
            EXPECT_EQ(plain->size(), asset.plain_size);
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
