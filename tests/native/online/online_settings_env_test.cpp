/*
 * Checks how environment variables point the online services elsewhere in a test run. Built-in
 * settings go in and come out with the manifest address, extra certificate file and time limits
 * replaced; the Shared Library's base is read by a call of its own. Two text helpers are covered
 * as well, one that puts a base into a script and one that takes the host out of an origin. The
 * variables belong to the whole process, so a test that relies on a default first unsets what it
 * reads.
 */
#include "online/online_settings_env.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace mirrowvale::online {
namespace {

using mirrowvale::testing::ScopedEnv;

// A test run that names no stand-in must not reach the vendor: both services go to a
// closed port of loopback.
TEST(OnlineSettingsFromEnvironment, UnsetServicesGoToAClosedLoopbackPort) {
    ::unsetenv("MIRROWVALE_UPDATE_MANIFEST_URL");
    ::unsetenv("MIRROWVALE_LIBRARY_API_BASE");
    const auto settings = online_settings_from_environment(built_in_online_settings());
    EXPECT_EQ(settings.update_manifest_url, "https://127.0.0.1:9/latest-version.json");
    // Only the address that is fetched changes; the download page stays the built-in one.
    EXPECT_EQ(settings.default_download_page, built_in_online_settings().default_download_page);
    EXPECT_EQ(library_api_base_from_environment(), "https://127.0.0.1:9");
}

TEST(OnlineSettingsFromEnvironment, TakesTheStandInsOfATestAndRefusesABaseThatIsNoHttpsOrigin) {
    ScopedEnv manifest("MIRROWVALE_UPDATE_MANIFEST_URL", "https://127.0.0.1:4443/latest-version.json");
    ScopedEnv authority("MIRROWVALE_TEST_CA_FILE", "/tmp/ca.pem");
    const auto settings = online_settings_from_environment(built_in_online_settings());
    EXPECT_EQ(settings.update_manifest_url, "https://127.0.0.1:4443/latest-version.json");
    EXPECT_EQ(settings.extra_ca_file, "/tmp/ca.pem");

    struct Case {
        const char* base;
        std::optional<std::string> expected;
    };
    // A base is a scheme, host and optional port, nothing more. A refused one gives no value and
    // doesn't fall back to the closed port. The quote in the third case would end the quoted
    // string that holds the base in the script.
    const Case cases[] = {
        {"https://127.0.0.1:4444", "https://127.0.0.1:4444"},
        {"http://127.0.0.1:4444", std::nullopt},
        {"https://127.0.0.1:4444'; alert(1); '", std::nullopt},
        {"https://127.0.0.1/api", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        ScopedEnv base("MIRROWVALE_LIBRARY_API_BASE", c.base);
        EXPECT_EQ(library_api_base_from_environment(), c.expected);
    }
}

// A test may shorten the update check's waits; without the variables the check keeps
// its own limits.
TEST(OnlineSettingsFromEnvironment, TakesTheUpdateCheckLimitsOfATest) {
    ::unsetenv("MIRROWVALE_UPDATE_CONNECT_LIMIT_MS");
    ::unsetenv("MIRROWVALE_UPDATE_TIME_LIMIT_MS");
    // The defaults are read before the variables below are set, since the settings are worked out
    // at the time of the call.
    const auto unset = online_settings_from_environment(built_in_online_settings()).update_check_limits;
    EXPECT_EQ(unset.connect, std::chrono::milliseconds(4000));
    EXPECT_EQ(unset.whole, std::chrono::milliseconds(7000));

    ScopedEnv connect("MIRROWVALE_UPDATE_CONNECT_LIMIT_MS", "250");
    ScopedEnv whole("MIRROWVALE_UPDATE_TIME_LIMIT_MS", "1500");
    const auto set = online_settings_from_environment(built_in_online_settings()).update_check_limits;
    EXPECT_EQ(set.connect, std::chrono::milliseconds(250));
    EXPECT_EQ(set.whole, std::chrono::milliseconds(1500));
}

TEST(WithLibraryApiBase, ReplacesOnlyTheSharedLibraryLine) {
    const std::string script = "export const MIRROWVALE_VENDOR_SITE_PREFIX = 'https://vendor.example/';\n"
                               "export const MIRROWVALE_LIBRARY_API_BASE = 'https://library.example';\n";
    // Both lines have the same form, so the constant's name has to pick the one to change; the
    // quotes and the semicolon stay.
    EXPECT_EQ(with_library_api_base(script, "https://127.0.0.1:9"),
              "export const MIRROWVALE_VENDOR_SITE_PREFIX = 'https://vendor.example/';\n"
              "export const MIRROWVALE_LIBRARY_API_BASE = 'https://127.0.0.1:9';\n");
}

// The window trusts a test certificate for the host of the Shared Library's origin only.
TEST(OriginHost, IsTheHostOfAnHttpsOriginAlone) {
    // The port is dropped from the host, while plain http, a path or a user name means there is no
    // host at all.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://127.0.0.1:8443", "127.0.0.1"},  {"https://library.example", "library.example"},
        {"http://127.0.0.1:8443", std::nullopt},  {"https://127.0.0.1:8443/api", std::nullopt},
        {"https://user@127.0.0.1", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [origin, host] : cases) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(origin_host(origin), host);
    }
}

} // namespace
} // namespace mirrowvale::online
