/*
 * Lets an address through to the system's handler only when its scheme is on a short list.
 * launch_url checks and hands on, failing with the bare cause. open_url puts that cause behind the
 * address, so its refusal reads the same as check_openable_url's.
 */
#include "platform/opener.h"

#include "platform/default_handler.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace mirrowvale::platform {

namespace {

constexpr std::string_view kOnlyWebAndMail = "only mailto:, tel:, http: and https: addresses can be opened.";

bool is_openable_url(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, colon));
    // Schemes are case-insensitive, so "HTTPS:" passes too; only this copy is lowered, and the
    // handler gets the address as given.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme == "mailto" || scheme == "tel")
        return colon + 1 < url.size();
    if (scheme == "http" || scheme == "https")
        return url.substr(colon + 1).starts_with("//") && url.size() > colon + 3;
    return false;
}

std::string could_not_open(std::string_view url, std::string_view cause) {
    return "Mirrowvale could not open " + std::string(url) + ": " + std::string(cause);
}

} // namespace

Result<void> check_openable_url(std::string_view url) {
    if (is_openable_url(url))
        return {};
    return Error{could_not_open(url, kOnlyWebAndMail)};
}

Result<void> launch_url(std::string_view url) {
    if (!is_openable_url(url))
        return Error{std::string(kOnlyWebAndMail)};
    return launch_with_default_handler(std::string(url));
}

Result<void> open_url(std::string_view url) {
    if (auto launched = launch_url(url); !launched)
        return Error{could_not_open(url, launched.error().message)};
    return {};
}

} // namespace mirrowvale::platform
