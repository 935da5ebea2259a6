#include "platform/opener.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace mirrowvale::platform {

namespace {

bool is_openable_url(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme == "mailto" || scheme == "tel")
        return colon + 1 < url.size();
    if (scheme == "http" || scheme == "https")
        return url.substr(colon + 1).starts_with("//") && url.size() > colon + 3;
    return false;
}

} // namespace

Result<void> check_openable_url(std::string_view url) {
    if (is_openable_url(url))
        return {};
    return Error{"Mirrowvale could not open " + std::string(url) +
                 ": only mailto:, tel:, http: and https: addresses can be opened."};
}

} // namespace mirrowvale::platform
