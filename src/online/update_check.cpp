/*
 * Asks for the version manifest and turns the answer into a result record or one sentence of
 * error. check_for_mirrowvale_update takes everything it needs from the settings passed in, runs
 * https_get, and hands the body to the manifest reader and the version comparison. Each stage
 * returns early on failure, so a result exists only when all of them succeeded.
 */
#include "online/update_check.h"

#include "platform/http_status.h"
#include "online/https_fetch.h"
#include "online/version_manifest.h"
#include "online/version_number.h"
#include "json/utf8.h"
#include "json/writer.h"

namespace mirrowvale::online {

namespace {

// Gives the opening of the error sentence; the fetch's own message completes it, as in "Mirrowvale
// could not reach the update server: the connection timed out".
std::string_view step_sentence(FetchStep step) {
    switch (step) {
    case FetchStep::Prepare:
        return "Mirrowvale could not prepare its update check: ";
    case FetchStep::Send:
        return "Mirrowvale could not reach the update server: ";
    case FetchStep::Read:
        break;
    }
    return "Mirrowvale could not read the update-server response: ";
}

} // namespace

Result<UpdateCheckResult> check_for_mirrowvale_update(const OnlineSettings& settings,
                                                      std::string_view current_version) {
    const std::string current(current_version);
    FetchRequest request;
    request.url = settings.update_manifest_url;
    request.headers = {{"User-Agent", "Mirrowvale/" + current}, {"Cache-Control", "no-cache"}};
    request.extra_ca_file = settings.extra_ca_file;
    request.limits = settings.update_check_limits;
    auto outcome = https_get(request);
    if (auto* failure = std::get_if<FetchFailure>(&outcome))
        return Error{std::string(step_sentence(failure->step)) + failure->message};

    const auto& reply = std::get<FetchReply>(outcome);
    // https_get hands back replies of any status, so error pages, and redirects without a
    // Location, are stopped here before their body is read as a manifest.
    if (reply.status < 200 || reply.status > 299)
        return Error{"Mirrowvale received an update-server error (" + platform::describe_http_status(reply.status) + ")."};
    auto manifest = read_version_manifest(reply.body);
    if (!manifest)
        return Error{"Mirrowvale could not read the executable version information as JSON: " +
                     manifest.error().message};

    UpdateCheckResult result;
    result.currentVersion = current;
    // Trimmed before the comparison, so the page is shown the same text that was compared.
    result.latestExecutableVersion = std::string(json::trim_unicode_white_space(manifest->executableVersion));
    result.updateAvailable = TRY(is_newer_version(result.latestExecutableVersion, current));
    // A page outside the vendor's prefix becomes nothing here, and the default page takes its
    // place without an error.
    result.downloadPage = default_download_page(
        vendor_download_page(manifest->downloadPage, settings.vendor_site_prefix), settings.default_download_page);
    return result;
}

std::string format_update_check_result(const UpdateCheckResult& result) {
    // The fields hold pointers to these values, so they need names that live until write_record
    // has run.
    const json::Value current(result.currentVersion);
    const json::Value latest(result.latestExecutableVersion);
    const json::Value available(result.updateAvailable);
    const json::Value page(result.downloadPage);
    const json::Field fields[] = {{"currentVersion", &current},
                                  {"latestExecutableVersion", &latest},
                                  {"updateAvailable", &available},
                                  {"downloadPage", &page}};
    std::string text;
    json::write_record(text, fields, json::Layout::Compact);
    return text;
}

Result<void> open_mirrowvale_download_page(const OnlineSettings& settings) {
    // Calling an empty std::function would throw, so a missing opener is reported as an ordinary
    // error.
    if (!settings.open_url)
        return Error{"Mirrowvale could not open the download page: no opener is available"};
    if (auto opened = settings.open_url(settings.default_download_page); !opened)
        return Error{"Mirrowvale could not open the download page: " + opened.error().message};
    return {};
}

} // namespace mirrowvale::online
