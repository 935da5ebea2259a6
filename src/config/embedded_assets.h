#pragma once

// The page and its media, compiled into the program Brotli-compressed and served to the
// web view at the application's own origin.

#include "platform/result.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirrowvale::config {

struct EmbeddedAsset {
    std::string_view key;                  // path below the origin: "/index.html"
    std::span<const unsigned char> stored; // one Brotli stream
    size_t plain_size;
};

class EmbeddedAssetTable {
  public:
    explicit EmbeddedAssetTable(std::vector<EmbeddedAsset> assets) : m_assets(std::move(assets)) {}

    const EmbeddedAsset* find_key(std::string_view key) const;
    // The path itself, the path + ".html", the path + "/index.html", then the page, so
    // no request to the app origin fails for want of an asset.
    const EmbeddedAsset* lookup(std::string_view path) const;
    const std::vector<EmbeddedAsset>& assets() const { return m_assets; }

  private:
    std::vector<EmbeddedAsset> m_assets;
};

struct ServedAsset {
    std::string bytes;
    std::string_view media_type;
};

// Looks the path up and decompresses the asset whole.
Result<ServedAsset> serve_asset(const EmbeddedAssetTable& table, std::string_view path);
Result<std::string> decompress_asset(const EmbeddedAsset& asset);
std::string_view media_type_for(std::string_view key);

// The page folder and the shell's own files (the injected bridge, the window icon).
EmbeddedAssetTable page_asset_table();
EmbeddedAssetTable shell_asset_table();

} // namespace mirrowvale::config
