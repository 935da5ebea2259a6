/*
 * Runs the update check against a child-process HTTPS server and compares the result or the error
 * message that comes back. The suite starts one server before its first test and shares it; a test
 * builds its settings from that server's origin and authority file and hands them to timed_check,
 * which also bounds the time taken. The path in the manifest URL selects the server's answer. A
 * test that needs a dead server starts a second one, and the download-page test needs no server
 * because it swaps the URL opener for a lambda.
 */
#include "online/update_check.h"
#include "support/http.h"
#include "update_server_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace mirrowvale::online {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kInstalled = "0.0.9";
constexpr std::string_view kDefaultPage = "https://vendor.example/#download";

// Room beyond the check's own limit for a loaded machine.
constexpr auto kCheckRoom = 1s;
// The limits of the cases that run out of time, so they need not wait the check's own
// 4 and 7 seconds; every case that ends by an answer keeps those.
constexpr FetchLimits kShortLimits{1s, 2s};

class UpdateCheck : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = std::make_unique<testing::UpdateServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    static OnlineSettings settings_for(std::string url, FetchLimits limits = {}) {
        OnlineSettings settings;
        settings.update_manifest_url = std::move(url);
        settings.default_download_page = std::string(kDefaultPage);
        // The server plays the vendor's site here. The closing slash ends the port number: without
        // it, a prefix for port 4000 would also match a page on port 40001.
        settings.vendor_site_prefix = server->origin + "/";
        settings.extra_ca_file = server->ca_file;
        settings.update_check_limits = limits;
        return settings;
    }

    // Runs the check and fails the test when it overran its time.
    static Result<UpdateCheckResult> timed_check(const OnlineSettings& settings) {
        // The steady clock cannot jump when the system time is set, so the measured span is real
        // elapsed time.
        const auto start = std::chrono::steady_clock::now();
        auto result = check_for_mirrowvale_update(settings, kInstalled);
        const auto took = std::chrono::steady_clock::now() - start;
        // This has to be EXPECT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a Result.
        EXPECT_LT(took, settings.update_check_limits.whole + kCheckRoom) << settings.update_manifest_url;
        return result;
    }

    static inline std::unique_ptr<testing::UpdateServer> server;
};

struct Found {
    std::string path;
    std::string latest;
    bool available;
    bool vendor_page; // the manifest's own page passes, rather than the default one
};

TEST_F(UpdateCheck, AnswersWithTheManifestsVersionForEveryReadableVariant) {
    const Found cases[] = {
        {"/valid", "0.0.10", true, false},       {"/extra-keys", "1.0", true, false},
        {"/array", "0.0.9.1", true, false},      {"/vendor-page", "1.0", true, true},
        {"/redirect/10", "0.0.10", true, false}, {"/redirect/1", "0.0.10", true, false},
    };
    for (const auto& c : cases) {
        auto result = timed_check(settings_for(server->origin + c.path));
        // Stops the test at the first row that fails, since the lines below read through the
        // result, which holds a value only on success.
        ASSERT_TRUE(result) << c.path << ": " << result.error().message;
        EXPECT_EQ(result->currentVersion, kInstalled);
        EXPECT_EQ(result->latestExecutableVersion, c.latest) << c.path;
        EXPECT_EQ(result->updateAvailable, c.available) << c.path;
        // Only the "/vendor-page" row expects a page under the server's own origin, the one that
        // matches vendor_site_prefix. The other rows expect the default page from the settings.
        EXPECT_EQ(result->downloadPage,
                  c.vendor_page ? server->origin + "/downloads/mirrowvale" : std::string(kDefaultPage))
            << c.path;
    }
}

TEST_F(UpdateCheck, WritesTheResultWithItsKeysInOrder) {
    auto result = timed_check(settings_for(server->origin + "/valid"));
    ASSERT_TRUE(result) << result.error().message;
    // Compares the written text itself. Parsing it first would lose the key order under test,
    // because nlohmann::json sorts object keys by default.
    EXPECT_EQ(format_update_check_result(*result),
              R"({"currentVersion":"0.0.9","latestExecutableVersion":"0.0.10","updateAvailable":true,)"
              R"("downloadPage":"https://vendor.example/#download"})");
}

TEST_F(UpdateCheck, SendsItsVersionAndAsksForNoCachedCopy) {
    ASSERT_TRUE(timed_check(settings_for(server->origin + "/valid")));
    // A second client asks the server what it received. It needs the same authority file, or it
    // would refuse the server's certificate.
    httplib::SSLClient client("127.0.0.1", server->port);
    client.set_ca_cert_path(server->ca_file);
    auto answer = client.Get("/__requests");
    ASSERT_TRUE(answer);
    auto requests = nlohmann::json::parse(answer->body);
    // Searches from the end to take the last "/valid" entry. The server is shared, so its list can
    // also hold requests to that path from earlier tests.
    auto last_check = std::find_if(requests.rbegin(), requests.rend(),
                                   [](const auto& request) { return request["path"] == "/valid"; });
    // rend() means that no entry matched, and reading through it below would be undefined.
    ASSERT_NE(last_check, requests.rend());
    EXPECT_EQ((*last_check)["userAgent"], "Mirrowvale/0.0.9");
    EXPECT_EQ((*last_check)["cacheControl"], "no-cache");
}

struct Failing {
    std::string url_after_origin; // empty: the url is given whole below
    std::string message_start;
    // A row that gives only two values keeps the check's default limits; only the two rows that
    // run out of time shorten them.
    FetchLimits limits = {};
};

TEST_F(UpdateCheck, FailsWithTheMessageOfTheStepThatFailed) {
    const std::string reach = "Mirrowvale could not reach the update server: ";
    const std::string manifest = "Mirrowvale could not read the executable version information as JSON: ";
    // The two rows that time out expect different messages: "/hang" fails while the response is
    // read, "/silent" already while reaching the server. "/redirect/11" is one redirect more than
    // the longest chain that succeeds above.
    const Failing cases[] = {
        {"/repeated-key", manifest},
        {"/missing-version", manifest},
        {"/html", manifest},
        {"/not-found", "Mirrowvale received an update-server error (404 Not Found)."},
        {"/hang", "Mirrowvale could not read the update-server response: ", kShortLimits},
        {"/silent", reach, kShortLimits},
        {"/redirect/11", reach},
        {"/to-http", reach},
    };
    for (const auto& c : cases) {
        auto result = timed_check(settings_for(server->origin + c.url_after_origin, c.limits));
        ASSERT_FALSE(result) << c.url_after_origin;
        // Compares only the start, because the reach, read and manifest messages go on with a
        // detail after the colon.
        EXPECT_TRUE(result.error().message.starts_with(c.message_start))
            << c.url_after_origin << ": " << result.error().message;
    }
}

TEST_F(UpdateCheck, EndsWithTheReachMessageWhenNoServerAnswersOrItIsNotTrusted) {
    const std::string reach = "Mirrowvale could not reach the update server: ";
    // A port that takes the connection and never speaks, one that refuses it (the first
    // one's after it has gone), and the stand-in without its authority being trusted.
    auto silent = settings_for("https://127.0.0.1:" + std::to_string(server->silent_port) + "/latest-version.json",
                               kShortLimits);
    auto untrusted = settings_for(server->origin + "/valid");
    // The address stays right and the server answers, but without this file nothing vouches for
    // its certificate, so the connection itself must fail.
    untrusted.extra_ca_file.clear();
    for (const auto& settings : {silent, untrusted}) {
        auto result = timed_check(settings);
        ASSERT_FALSE(result) << settings.update_manifest_url;
        EXPECT_TRUE(result.error().message.starts_with(reach)) << result.error().message;
    }
    // A server of this test's own, because killing the shared one would break the tests that run
    // after it.
    testing::UpdateServer gone;
    const int closed_port = gone.port;
    gone.process->kill_now();
    // Waits until the process has ended, so that its listening socket is closed before the check
    // tries the port.
    gone.process->wait();
    auto refused = timed_check(settings_for("https://127.0.0.1:" + std::to_string(closed_port) + "/valid"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with(reach)) << refused.error().message;
}

TEST_F(UpdateCheck, NeedsAnHttpsAddressAndAReadableAuthority) {
    // The expected message is about preparing the check, not about reaching a server, so nothing
    // has to listen on port 1.
    auto plain = settings_for("http://127.0.0.1:1/latest-version.json");
    auto missing_authority = settings_for(server->origin + "/valid");
    // A file that is named but missing fails during preparation. An empty setting, as in the test
    // above, fails only at the connection.
    missing_authority.extra_ca_file = (server->folder.path() / "no-such.pem").string();
    for (const auto& settings : {plain, missing_authority}) {
        auto result = timed_check(settings);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message.starts_with("Mirrowvale could not prepare its update check: "))
            << result.error().message;
    }
}

TEST(OpenDownloadPage, OpensTheBuiltInPageOrSaysWhyNot) {
    std::vector<std::string> opened;
    OnlineSettings settings;
    settings.default_download_page = std::string(kDefaultPage);
    // Stands in for the real opener, so no browser starts. The lambda holds a reference to the
    // list, which is declared before the settings and so outlives them.
    settings.open_url = [&](std::string_view url) -> Result<void> {
        opened.emplace_back(url);
        return {};
    };
    ASSERT_TRUE(open_mirrowvale_download_page(settings));
    // Comparing with a list of one checks the address and also that the opener was called exactly
    // once.
    EXPECT_EQ(opened, std::vector<std::string>{std::string(kDefaultPage)});

    // The opener's own message must reappear after the fixed beginning, so the user learns the
    // reason.
    settings.open_url = [](std::string_view) -> Result<void> { return Error{"no browser"}; };
    auto failed = open_mirrowvale_download_page(settings);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Mirrowvale could not open the download page: no browser");
}

} // namespace
} // namespace mirrowvale::online
