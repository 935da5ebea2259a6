/*
 * Serves the embedded web assets: serve_asset finds the entry for a path, unpacks its Brotli data
 * and adds a media type. The type comes from the key that was found, not from the requested path,
 * so a fallback to /index.html goes out as text/html.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

namespace mirrowvale::config {

const EmbeddedAsset* EmbeddedAssetTable::find_key(std::string_view key) const {
    for (const auto& asset : m_assets) {
        if (asset.key == key)
            return &asset;
    }
    return nullptr;
}

const EmbeddedAsset* EmbeddedAssetTable::lookup(std::string_view path) const {
    std::string key(path.empty() || path.front() != '/' ? "/" : "");
    key += path;
    // For "chat" the keys tried are "/chat", "/chat.html" and "/chat/index.html"; the first match
    // wins.
    for (const auto& candidate :
         {key, key + ".html", (key.ends_with('/') ? key : key + "/") + "index.html"}) {
        if (const auto* asset = find_key(candidate))
            return asset;
    }
    // An unknown path gets the start page, so the result is null only when that is missing too.
    return find_key("/index.html");
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string plain(asset.plain_size, '\0');
    size_t decoded_size = plain.size();
    auto status = BrotliDecoderDecompress(asset.stored.size(), asset.stored.data(), &decoded_size,
                                          reinterpret_cast<uint8_t*>(plain.data()));
    // Decoding can succeed with fewer bytes than plain_size, which would leave zero bytes at the
    // end of the text, so the size is compared as well.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.plain_size)
        return Error{"the embedded asset " + std::string(asset.key) + " is damaged"};
    return plain;
}

std::string_view media_type_for(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html"},        {".js", "text/javascript"}, {".css", "text/css"},
        {".png", "image/png"},         {".mp4", "video/mp4"},      {".svg", "image/svg+xml"},
        {".json", "application/json"}, {".ico", "image/x-icon"},   {".webp", "image/webp"},
        {".jpg", "image/jpeg"},
    };
    for (const auto& [extension, type] : kTypes) {
        if (key.ends_with(extension))
            return type;
    }
    return "application/octet-stream";
}

Result<ServedAsset> serve_asset(const EmbeddedAssetTable& table, std::string_view path) {
    const auto* asset = table.lookup(path);
    if (!asset)
        return Error{"the page is missing from the embedded assets"};
    return ServedAsset{TRY(decompress_asset(*asset)), media_type_for(asset->key)};
}

} // namespace mirrowvale::config
