#pragma once

// Where a test run points the online services: the test host always, the app only when it
// runs under WebDriver (--automation). A normal start never reads these, so nothing
// outside a test can redirect the check, shorten its waits, widen what it trusts or move
// the Shared Library.
// A variable left unset sends that service to a closed port of loopback, so no test ever
// reaches the vendor.
//
//   MIRROWVALE_UPDATE_MANIFEST_URL   the manifest's https address
//   MIRROWVALE_DOWNLOAD_PAGE_URL     the default download page
//   MIRROWVALE_VENDOR_SITE_PREFIX    the prefix a manifest's download page must start with
//   MIRROWVALE_TEST_CA_FILE          a PEM file of one more trusted authority (a stand-in's)
//   MIRROWVALE_UPDATE_CONNECT_LIMIT_MS  how long the update check may take to connect
//   MIRROWVALE_UPDATE_TIME_LIMIT_MS     and in all, so a test of a server that never
//                                       answers need not wait the check's full limit
//   MIRROWVALE_LIBRARY_API_BASE      the Shared Library's https origin, which the page gets
//                                    in its served service-addresses.js
//   MIRROWVALE_TEST_SERVER_CERT_FILE the Shared Library stand-in's certificate (PEM), which the
//                                    window trusts for that origin's host when the authority
//                                    above issued it, so the page can fetch from the stand-in

#include "online/online_settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::online {

// `defaults` with every variable that is set laid over it; an unset manifest address
// becomes the closed loopback port.
OnlineSettings online_settings_from_environment(OnlineSettings defaults);

// The page module that holds the vendor addresses, as the page asks for it.
inline constexpr std::string_view kServiceAddressesAsset = "/scripts/online/service-addresses.js";

// The Shared Library origin the page gets in a test run: the variable's value, the closed
// loopback port when it is unset, or nothing when it holds anything but an https origin
// (only such a value can stand inside the script's quotes unchanged).
std::optional<std::string> library_api_base_from_environment();

// The host of an https origin such as the one above ("https://127.0.0.1:8443" gives
// "127.0.0.1"), or nothing when it is not one.
std::optional<std::string> origin_host(const std::string& origin);

// The service-addresses module with its Shared Library origin replaced.
std::string with_library_api_base(const std::string& script, const std::string& base);

} // namespace mirrowvale::online
