#include "online/online_settings_env.h"

#include <cstdlib>
#include <utility>

namespace mirrowvale::online {

OnlineSettings online_settings_from_environment(OnlineSettings defaults) {
    OnlineSettings settings = std::move(defaults);
    if (const char* url = std::getenv("MIRROWVALE_UPDATE_MANIFEST_URL"))
        settings.update_manifest_url = url;
    if (const char* page = std::getenv("MIRROWVALE_DOWNLOAD_PAGE_URL"))
        settings.default_download_page = page;
    if (const char* prefix = std::getenv("MIRROWVALE_VENDOR_SITE_PREFIX"))
        settings.vendor_site_prefix = prefix;
    if (const char* authority = std::getenv("MIRROWVALE_TEST_CA_FILE"))
        settings.extra_ca_file = authority;
    return settings;
}

} // namespace mirrowvale::online
