/*
 * Holds the process-wide online settings behind one mutex, starting from the built-in values.
 * Readers get their own copy, so a check already running keeps the values it began with when the
 * settings are replaced.
 */
#include "online/online_settings.h"

#include "online/vendor_addresses.h"
#include "platform/opener.h"

#include <mutex>
#include <utility>

namespace mirrowvale::online {

namespace {

std::mutex g_settings_lock;

// Call only with g_settings_lock held, and don't keep the reference after releasing it.
OnlineSettings& current_settings() {
    static OnlineSettings settings = built_in_online_settings();
    return settings;
}

} // namespace

OnlineSettings built_in_online_settings() {
    OnlineSettings settings;
    settings.update_manifest_url = std::string(kUpdateManifestUrl);
    settings.default_download_page = std::string(kDefaultDownloadPage);
    settings.vendor_site_prefix = std::string(kVendorSitePrefix);
    settings.open_url = platform::launch_url;
    return settings;
}

void set_online_settings(OnlineSettings settings) {
    std::lock_guard lock(g_settings_lock);
    current_settings() = std::move(settings);
}

OnlineSettings online_settings() {
    std::lock_guard lock(g_settings_lock);
    return current_settings();
}

} // namespace mirrowvale::online
