#pragma once

// The optional update check: one request for the vendor's version manifest, compared with
// the installed version. It only informs; nothing is downloaded or installed, and nothing
// is remembered between checks.

#include "online/online_settings.h"
#include "platform/result.h"

#include <string>
#include <string_view>

namespace mirrowvale::online {

struct UpdateCheckResult {
    std::string currentVersion;
    std::string latestExecutableVersion;
    bool updateAvailable = false;
    std::string downloadPage;
};

Result<UpdateCheckResult> check_for_mirrowvale_update(const OnlineSettings& settings,
                                                      std::string_view current_version);

// The result as the page reads it: keys in the record's order, compact.
std::string format_update_check_result(const UpdateCheckResult& result);

// Always the built-in download page, whatever a manifest named, so no answer from a
// server can choose what the user's browser opens.
Result<void> open_mirrowvale_download_page(const OnlineSettings& settings);

} // namespace mirrowvale::online
