#pragma once

// Where the update check looks and how the download page is opened. The app always runs
// with the built-in values; only the test host lays other ones over them
// (online_settings_env.h), so a test can point the check at a stand-in and open nothing.

#include "online/https_fetch.h"
#include "platform/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace mirrowvale::online {

using OpenUrl = std::function<Result<void>(std::string_view url)>;

struct OnlineSettings {
    std::string update_manifest_url;
    std::string default_download_page;
    std::string vendor_site_prefix;
    // A PEM file of one more trusted authority, beside the system's; empty for none.
    std::string extra_ca_file;
    // How long the check may wait on the server; only tests shorten it.
    FetchLimits update_check_limits;
    // Hands an address to the system's default handler (platform/opener.h, launch_url); a
    // failure is its cause alone, which the caller puts behind its own sentence.
    OpenUrl open_url;
};

// The vendor's addresses built into the app and the system's opener.
OnlineSettings built_in_online_settings();

// The settings every later check and open uses; the built-in ones until replaced.
void set_online_settings(OnlineSettings settings);
OnlineSettings online_settings();

} // namespace mirrowvale::online
