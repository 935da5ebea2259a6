/*
 * Checks how version text is parsed into numeric parts and how two versions are compared.
 * is_newer_version takes both versions as text and reports the same messages as
 * parse_version_number when one cannot be read.
 */
#include "online/version_number.h"

#include <gtest/gtest.h>

namespace mirrowvale::online {
namespace {

struct ParseCase {
    std::string_view text;
    VersionNumber parts;
};

TEST(ParseVersionNumber, ReadsDottedPartsWithTheirDecorations) {
    // Missing parts are filled with zeros up to three, so "2" gives 2, 0, 0, while a fourth part
    // is kept. Blanks around the text, leading letters v and a suffix from "-" or "+" are dropped.
    // The last row is the largest 64-bit unsigned value.
    const ParseCase cases[] = {
        {"0.0.9", {0, 0, 9}},
        {"2", {2, 0, 0}},
        {"1.2.3.4", {1, 2, 3, 4}},
        {"  v1.2 \n", {1, 2, 0}},
        {"vv1.2", {1, 2, 0}},
        {"V1.2", {1, 2, 0}},
        {"\xE2\x80\x83" "1.0\xC2\xA0", {1, 0, 0}}, // an em space and a no-break space
        {"1.2.3-beta.1", {1, 2, 3}},
        {"1.2.3+build.5", {1, 2, 3}},
        {"007.01.0", {7, 1, 0}},
        {"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_version_number(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.parts) << c.text;
    }
}

TEST(ParseVersionNumber, RefusesTextThatIsNoVersionQuotingItAsGiven) {
    // "184467440737095516150" is ten times the largest 64-bit value, so it must be refused and not
    // wrap round. The last text uses digits outside ASCII.
    for (std::string_view text : {"1.x", " v1..2", "1.2.", ".1", "v-1", "+5", "1.-2", "1,2", "1.2 3",
                                  "184467440737095516150", "123456789012345678901", "١.٢.٣"}) {
        auto parsed = parse_version_number(text);
        ASSERT_FALSE(parsed) << text;
        // The message quotes the text untrimmed: " v1..2" keeps its leading blank and its v.
        EXPECT_EQ(parsed.error().message, "Mirrowvale received an invalid version number: " + std::string(text));
    }
}

TEST(ParseVersionNumber, CallsTextOfOnlyBlanksAndLettersVEmpty) {
    for (std::string_view text : {"", "   ", "v", " Vv "}) {
        auto parsed = parse_version_number(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, "Mirrowvale received an empty version number.");
    }
}

struct NewerCase {
    std::string_view latest;
    std::string_view current;
    bool newer;
};

TEST(IsNewerVersion, ComparesPartByPartAsNumbers) {
    // Missing parts count as zero, so "0.0.9" equals "0.0.9.0.0". An earlier part outweighs later
    // ones: "0.1" beats "0.0.99". The suffix has no weight, so "0.0.9-beta" is not newer than
    // "0.0.9".
    const NewerCase cases[] = {
        {"1.0", "0.0.9", true},      {"0.0.10", "0.0.9", true},   {"v0.0.9", "0.0.9", false},
        {"0.0.9-beta", "0.0.9", false}, {"0.0.9.1", "0.0.9", true}, {"0.0.8", "0.0.9", false},
        {"0.0.9", "0.0.9.0.0", false}, {"0.1", "0.0.99", true},   {"0.0.9", "0.0.10", false},
    };
    for (const auto& c : cases) {
        auto newer = is_newer_version(c.latest, c.current);
        ASSERT_TRUE(newer) << c.latest;
        EXPECT_EQ(*newer, c.newer) << c.latest << " against " << c.current;
    }
}

TEST(IsNewerVersion, PassesTheFirstParseFailureThrough) {
    // Both texts are bad here, and the message must be the one for the first argument.
    auto both_bad = is_newer_version("1.x", "");
    ASSERT_FALSE(both_bad);
    EXPECT_EQ(both_bad.error().message, "Mirrowvale received an invalid version number: 1.x");
    auto second_bad = is_newer_version("1.0", "");
    ASSERT_FALSE(second_bad);
    EXPECT_EQ(second_bad.error().message, "Mirrowvale received an empty version number.");
}

} // namespace
} // namespace mirrowvale::online
