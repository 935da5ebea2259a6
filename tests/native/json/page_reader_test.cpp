#include "json/page_reader.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE((*value)["data"].is_object());
}

TEST(PageReader, broken_text_is_refused_with_position) {
    auto value = read_page_json("{\"data\": ");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message, "EOF while parsing a value at line 1 column 9");
}

} // namespace
