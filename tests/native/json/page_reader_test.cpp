/*
 * Checks a reader that is more lenient than the strict one about broken surrogate escapes but
 * still refuses broken JSON with a position. The tests feed it whole strings first, then a view
 * into a larger buffer whose following bytes may be read but must not affect the result.
 */
#include "json/page_reader.h"

#include <gtest/gtest.h>

#include <optional>

using namespace mirrowvale::json;

namespace {

TEST(PageReader, lone_surrogate_escapes_read_as_replacement_character) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"lone_high_at_end", R"(["ab\ud83d"])", "ab\xEF\xBF\xBD"},
        {"lone_high_before_text", R"(["\uD83Dx"])", "\xEF\xBF\xBDx"},
        {"lone_low", R"(["\ude00!"])", "\xEF\xBF\xBD!"},
        {"high_then_high", R"(["\ud83d\ud83d\ude00"])", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"valid_pair_kept", R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
        {"escaped_backslash_is_literal_text", R"(["\\ud800"])", "\\ud800"},
        {"plain_escape_untouched", R"(["\u00e9\n"])", "\xC3\xA9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = read_page_json(c.text);
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_EQ((*value)[0].get<std::string>(), c.expected);
    }
}

TEST(PageReader, repeated_key_keeps_its_last_value) {
    auto value = read_page_json(R"({"data": 1, "data": {"characters": []}})");
    ASSERT_TRUE(value) << value.error().message;
    // The two values differ in type, so keeping the first would leave a number here.
    EXPECT_TRUE((*value)["data"].is_object());
}

TEST(PageReader, broken_text_is_refused_with_position) {
    auto value = read_page_json("{\"data\": ");
    ASSERT_FALSE(value);
    // Column 9 is the last byte of the text, the space after the colon, and not one past it.
    EXPECT_EQ(value.error().message, "EOF while parsing a value at line 1 column 9");
}

// Bytes that may be read after a text in place are no part of it, whatever they hold.
TEST(PageReader, readable_bytes_after_a_text_read_in_place_are_no_part_of_it) {
    struct Case {
        const char* name;
        std::string text;
        std::string after;
        std::optional<std::string> error;
    };
    // The cut row is the sharpest: its following bytes would complete the value, so a reader that
    // ran on would succeed instead of reporting the end at column 8, the comma.
    const Case cases[] = {
        {"value_then_more_json", R"({"a":[1,"\u00e9"]})", std::string(64, ']') + "}", std::nullopt},
        {"value_then_zeros", R"({"a":[1,"\u00e9"]})", std::string(64, '\0'), std::nullopt},
        {"cut_text_then_its_rest", R"({"a":[1,)", R"("\u00e9"]})" + std::string(64, ' '),
         "EOF while parsing a value at line 1 column 8"},
        {"lone_surrogate_then_more", R"({"a":[1,"\u00e9\ud800"]})", std::string(64, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text and following bytes share one buffer, so the count passed below is true. The view
        // ends at the text, and the buffer must outlive the read.
        const std::string buffer = c.text + c.after;
        auto value =
            read_page_json_in_place(std::string_view(buffer).substr(0, c.text.size()), c.after.size());
        if (c.error) {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error().message, *c.error);
            continue;
        }
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_EQ((*value)["a"][0], 1);
        // Compares the start alone, because the row with a lone surrogate has a replacement
        // character after the é.
        EXPECT_TRUE((*value)["a"][1].get<std::string>().starts_with("\xC3\xA9"));
    }
}

} // namespace
