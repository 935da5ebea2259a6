// JSON text in ASCII alone: the same value as the text it came from, every character
// beyond ASCII as its escape.

#include "json/ascii_text.h"
#include "json/strict_reader.h"

#include <gtest/gtest.h>

using namespace mirrowvale;

namespace {

// Both entry points run on each row: escape_non_ascii, whose result is a separate string, and
// make_ascii, which changes the string it is given. One expected text serves both, so the two
// cannot drift apart unnoticed.
TEST(AsciiText, characters_beyond_ascii_become_escapes_and_the_rest_stays) {
    struct Case {
        const char* name;
        std::string text;
        std::string ascii;
    };
    const Case cases[] = {
        {"ascii_stays_as_it_is", R"({"a":"plain \"text\" \\ \n","b":[1,2.5,true,null]})",
         R"({"a":"plain \"text\" \\ \n","b":[1,2.5,true,null]})"},
        {"two_byte_letter",
         "\"\xC3\x89"
         "clair\"",
         R"("\u00c9clair")"},
        {"three_byte_letters", "\"\xE6\x97\xA5\xE6\x9C\xAC\"", R"("\u65e5\u672c")"},
        {"line_separator", "\"a\xE2\x80\xA8z\"", R"("a\u2028z")"},
        {"beyond_the_basic_plane_as_a_surrogate_pair", "\"\xF0\x9F\x99\x82\"", R"("\ud83d\ude42")"},
        {"key_beyond_ascii", "{\"\xC3\xA9\":1}", R"({"\u00e9":1})"},
        {"long_ascii_run_before_and_after", std::string(100, 'a') + "\xC3\xA9" + std::string(9, 'b'),
         std::string(100, 'a') + R"(\u00e9)" + std::string(9, 'b')},
        {"byte_that_begins_no_sequence",
         "\"a\xFF"
         "b\"",
         R"("a\ufffdb")"},
        {"sequence_cut_short", "\"a\xE6\x97\"", R"("a\ufffd\ufffd")"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::escape_non_ascii(c.text), c.ascii);
        std::string in_place = c.text;
        // Taken before the call, so that an unchanged address afterwards shows the buffer was not
        // replaced.
        const char* before = in_place.data();
        json::make_ascii(in_place);
        EXPECT_EQ(in_place, c.ascii);
        if (c.text == c.ascii)
            EXPECT_EQ(in_place.data(), before) << "a text in ASCII already was copied";
    }
}

TEST(AsciiText, the_ascii_text_reads_as_the_same_value) {
    // The \n and \" escapes already in the text must not be escaped a second time.
    const std::string text =
        "{\"\xC3\xA9t\xC3\xA9\":[\"\xE6\x97\xA5 \xF0\x9F\x99\x82 \xE2\x80\xA8\",\"\\n\\\"\"],"
        "\"n\":-1.5e3,\"plain\":\"" +
        std::string(1000, 'x') + "\"}";
    const auto original = json::read_strict(text);
    const auto ascii = json::read_strict(json::escape_non_ascii(text));
    ASSERT_TRUE(original) << original.error().message;
    ASSERT_TRUE(ascii) << ascii.error().message;
    EXPECT_EQ(*ascii, *original);
}

} // namespace
