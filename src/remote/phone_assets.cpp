#include "remote/phone_assets.h"

#include "config/embedded_assets.h"
#include "remote/phone_page_policy.h"

#include <memory>
#include <string_view>

namespace mirrowvale::config {
// Generated from ui/phone/ at build time (src/remote/CMakeLists.txt).
EmbeddedAssetTable phone_asset_table();
} // namespace mirrowvale::config

namespace mirrowvale::remote {

namespace {

using SharedFile = Result<std::shared_ptr<const std::string>>;

SharedFile embedded_file(const config::EmbeddedAssetTable& table, std::string_view key) {
    const auto* asset = table.find_key(key);
    if (!asset)
        return Error{"the embedded file " + std::string(key) + " is missing"};
    auto text = config::decompress_asset(*asset);
    if (!text)
        return text.error();
    return std::make_shared<const std::string>(std::move(*text));
}

PhoneAnswer static_answer(const SharedFile& file, std::string content_type) {
    if (!file)
        return plain_refusal(500, "Mirrowvale could not read its phone files: " + file.error().message);
    PhoneAnswer answer;
    answer.content_type = std::move(content_type);
    answer.shared_body = *file;
    return answer;
}

} // namespace

// Each file is decompressed once, on first use, and every answer then shares its bytes: a
// crowd asking for the logo and never reading it holds no copy of it. The page's policy is
// computed from the very text that is served, so its hashes can never fall out of step
// with the page the build put together.
PhoneAnswer serve_remote_page() {
    static const SharedFile page = embedded_file(config::phone_asset_table(), "/index.html");
    static const Result<std::string> policy =
        page ? phone_page_policy(**page) : Result<std::string>(page.error());
    auto answer = static_answer(page, "text/html; charset=utf-8");
    if (answer.status != 200)
        return answer;
    if (!policy)
        return plain_refusal(500, "Mirrowvale could not read its phone files: " + policy.error().message);
    answer.headers.emplace_back(std::string(kPhonePolicyHeader), *policy);
    return answer;
}

PhoneAnswer serve_remote_logo() {
    // The logo is the desktop page's banner itself, so the program carries the picture once.
    static const SharedFile logo = embedded_file(config::page_asset_table(), "/mirrowvale-header-banner.png");
    auto answer = static_answer(logo, "image/png");
    if (answer.status == 200)
        answer.headers.emplace_back("Cache-Control", "public, max-age=86400");
    return answer;
}

} // namespace mirrowvale::remote
