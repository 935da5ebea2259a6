/*
 * Lays environment variables over the online settings and rewrites the served script's Shared
 * Library origin. Unset service addresses fall back to kUnreachable, while the other settings keep
 * the defaults passed in.
 */
#include "online/online_settings_env.h"

#include <chrono>
#include <cstdlib>
#include <regex>
#include <utility>

namespace mirrowvale::online {

namespace {

// Nothing listens on the discard port of loopback in a test, so a service sent there is
// simply unreachable.
constexpr std::string_view kUnreachable = "https://127.0.0.1:9";

} // namespace

OnlineSettings online_settings_from_environment(OnlineSettings defaults) {
    OnlineSettings settings = std::move(defaults);
    const char* url = std::getenv("MIRROWVALE_UPDATE_MANIFEST_URL");
    // Only an unset variable gets the fallback; one set to an empty string stays empty, and
    // https_get then refuses it as not being an https address.
    settings.update_manifest_url =
        url ? std::string(url) : std::string(kUnreachable) + "/latest-version.json";
    if (const char* page = std::getenv("MIRROWVALE_DOWNLOAD_PAGE_URL"))
        settings.default_download_page = page;
    if (const char* prefix = std::getenv("MIRROWVALE_VENDOR_SITE_PREFIX"))
        settings.vendor_site_prefix = prefix;
    if (const char* authority = std::getenv("MIRROWVALE_TEST_CA_FILE"))
        settings.extra_ca_file = authority;
    if (const char* limit = std::getenv("MIRROWVALE_UPDATE_CONNECT_LIMIT_MS"))
        settings.update_check_limits.connect = std::chrono::milliseconds(std::atoi(limit));
    if (const char* limit = std::getenv("MIRROWVALE_UPDATE_TIME_LIMIT_MS"))
        settings.update_check_limits.whole = std::chrono::milliseconds(std::atoi(limit));
    return settings;
}

std::optional<std::string> library_api_base_from_environment() {
    const char* value = std::getenv("MIRROWVALE_LIBRARY_API_BASE");
    // Here, unlike the manifest address, an empty value counts as unset.
    if (!value || !*value)
        return std::string(kUnreachable);
    static const std::regex origin(R"(https://[A-Za-z0-9.-]+(:[0-9]{1,5})?)");
    // The whole value must match, so a path or even a trailing slash gives nothing.
    if (!std::regex_match(value, origin))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> origin_host(const std::string& origin) {
    static const std::regex pattern(R"(https://([A-Za-z0-9.-]+)(:[0-9]{1,5})?)");
    std::smatch match;
    if (!std::regex_match(origin, match, pattern))
        return std::nullopt;
    return match[1].str();
}

// The base must hold no quote, which would end the script's string, and no "$", which
// regex_replace reads as a reference to a match; the origin pattern above admits neither. A script
// without the line comes back unchanged.
std::string with_library_api_base(const std::string& script, const std::string& base) {
    static const std::regex line(R"(export const MIRROWVALE_LIBRARY_API_BASE = '[^'\n]*';)");
    return std::regex_replace(script, line, "export const MIRROWVALE_LIBRARY_API_BASE = '" + base + "';");
}

} // namespace mirrowvale::online
