/*
 * Checks how manifest text becomes a version and an optional download page, and which page is then
 * offered. read_version_manifest takes an object or a two-element array and refuses other text
 * with a message. vendor_download_page keeps a page only when it starts with the given prefix, and
 * default_download_page fills in the fallback when none was kept.
 */
#include "online/version_manifest.h"

#include <gtest/gtest.h>

namespace mirrowvale::online {
namespace {

TEST(ReadVersionManifest, ReadsTheObjectAndTheArrayForm) {
    struct Case {
        std::string_view text;
        std::string version;
        std::optional<std::string> page;
    };
    // In the array form the version comes first and the page second. A null page and an absent one
    // both read as no page, and unknown keys are skipped whatever they contain.
    const Case cases[] = {
        {R"({"executableVersion": "1.0"})", "1.0", std::nullopt},
        {R"({"executableVersion": "1.0", "downloadPage": null})", "1.0", std::nullopt},
        {R"( {"a": [1, {"b": 2}], "downloadPage": "https://x/", "executableVersion": "2.0", "z": null} )", "2.0",
         "https://x/"},
        {R"(["0.0.9.1", null])", "0.0.9.1", std::nullopt},
        {R"(["3", "https://y/"])", "3", "https://y/"},
    };
    for (const auto& c : cases) {
        auto manifest = read_version_manifest(c.text);
        ASSERT_TRUE(manifest) << c.text << ": " << manifest.error().message;
        EXPECT_EQ(manifest->executableVersion, c.version) << c.text;
        EXPECT_EQ(manifest->downloadPage, c.page) << c.text;
    }
}

TEST(ReadVersionManifest, RefusesRepeatedMissingOrMistypedFieldsAndStrayText) {
    // The array needs exactly two elements, so one or three are refused. The last text is valid
    // JSON but neither an object nor an array.
    for (std::string_view text : {
             R"({"executableVersion": "1.0", "executableVersion": "2.0"})",
             R"({"downloadPage": null})",
             R"({"executableVersion": 1})",
             R"({"executableVersion": "1.0", "downloadPage": 5})",
             R"(["1.0"])",
             R"(["1.0", null, 3])",
             R"({"executableVersion": "1.0"} {})",
             "<!doctype html><html></html>",
             "",
             "\"1.0\"",
         }) {
        auto manifest = read_version_manifest(text);
        ASSERT_FALSE(manifest) << text;
        EXPECT_FALSE(manifest.error().message.empty()) << text;
    }
}

TEST(VendorDownloadPage, KeepsOnlyPagesThatStartWithThePrefixExactly) {
    const std::string prefix = "https://vendor.example/";
    struct Case {
        std::optional<std::string> page;
        bool kept;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {"https://vendor.example/", true},
        {"https://vendor.example/get#download", true},
        {"http://vendor.example/get", false},
        {"HTTPS://VENDOR.EXAMPLE/get", false},
        {"https://Vendor.example/get", false},
        {"https://vendor.example.evil/get", false},
        {"https://vendor.example", false},
        {"https://other.example/", false},
    };
    for (const auto& c : cases) {
        auto kept = vendor_download_page(c.page, prefix);
        EXPECT_EQ(kept, c.kept ? c.page : std::nullopt) << c.page.value_or("(none)");
        // Passes the kept page on, so each row also shows that a refused page ends as the default
        // one.
        EXPECT_EQ(default_download_page(kept, "https://vendor.example/#download"),
                  c.kept ? *c.page : "https://vendor.example/#download");
    }
}

} // namespace
} // namespace mirrowvale::online
