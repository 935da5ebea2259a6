/*
 * Pins the exact bytes the JSON writer gives for texts, numbers, containers and records. Single
 * texts and records are appended to a string the test owns, while whole values first come out of
 * the strict reader and then go through the compact or the pretty form. A test of values therefore
 * stops at once if reading fails, since there would be nothing to write. The tests share no state
 * and can run in any order.
 */
#include "json/strict_reader.h"
#include "json/writer.h"

#include <array>
#include <gtest/gtest.h>

using namespace mirrowvale::json;

namespace {

TEST(Writer, texts_escape_only_quote_backslash_and_control_characters) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Broken UTF-8 costs one U+FFFD (bytes EF BF BD) for each bad byte, not one for each sequence:
    // the cut F0 9F 98 gives three. After a lone C3 the bracket that follows is kept as a plain
    // character. The text that starts with a NUL byte is built with its length, 3, because a plain
    // literal would end at the NUL and arrive empty.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"a/b", "\"a/b\""},
        {"\x7f", "\"\x7f\""},
        {"é😀", "\"é😀\""},
        {"bad\xC3(end", "\"bad\xEF\xBF\xBD(end\""},
        {"cut\xF0\x9F\x98", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        write_string(out, c.text);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(Writer, escapes_and_broken_sequences_are_written_alike_wherever_they_fall_in_a_long_text) {
    struct Piece {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const Piece pieces[] = {
        {"quote", "\"", "\\\""},
        {"backslash", "\\", "\\\\"},
        {"line_break", "\n", "\\n"},
        {"control_character", "\x01", "\\u0001"},
        {"nul", std::string(1, '\0'), "\\u0000"},
        {"delete_is_plain", "\x7f", "\x7f"},
        {"neighbours_of_escaped_bytes_are_plain", " !#[]~", " !#[]~"},
        {"last_control_character", "\x1f", "\\u001f"},
        {"escapes_in_a_row", "\"\\\n", "\\\"\\\\\\n"},
        {"two_byte_character", "é", "é"},
        {"four_byte_character", "😀", "😀"},
        {"stray_continuation_byte", "\x80", replacement},
        {"byte_that_begins_nothing", "\xFF", replacement},
        {"cut_sequence", "\xF0\x9F\x98", replacement + replacement + replacement},
        {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"cut_sequence_then_quote", "\xC3\"", replacement + "\\\""},
    };
    // Letters and two-byte characters around each piece, from none to well past the
    // lengths where the writer changes how it looks at a run.
    const std::string fillers[] = {"a", "é"};
    // Each of 8, 16, 32 and 64 is tried with one less and one more. The filler "é" takes two
    // bytes, so 33 of them put the piece 66 bytes into the text.
    const size_t counts[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65};
    for (const auto& piece : pieces) {
        for (const auto& filler : fillers) {
            for (size_t count : counts) {
                // Without text after it, a cut sequence ends together with the input, so the
                // writer must not look past the end for the missing bytes.
                for (bool followed : {false, true}) {
                    std::string around;
                    for (size_t i = 0; i < count; ++i)
                        around += filler;
                    const std::string after = followed ? around : "";
                    SCOPED_TRACE(std::string(piece.name) + " after " + std::to_string(count) + " x " +
                                 filler + (followed ? ", and as many after it" : ", at the end"));
                    std::string out;
                    write_string(out, around + piece.text + after);
                    EXPECT_EQ(out, "\"" + around + piece.expected + after + "\"");
                }
            }
        }
    }
}

TEST(Writer, numbers_keep_their_kind_and_shortest_form) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // The kind shows in the text: 1e2 is read as floating point and comes out as 100.0, not 100.
    // The whole numbers include both ends of the signed 64-bit range and the largest unsigned
    // value, which would lose digits as a double.
    const Case cases[] = {
        {"0", "0"},
        {"-42", "-42"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"1.5", "1.5"},
        {"100.0", "100.0"},
        {"1e2", "100.0"},
        {"0.1", "0.1"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"1e300", "1e+300"},
        {"5e-324", "5e-324"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto value = read_strict(c.input);
        ASSERT_TRUE(value) << value.error().message;
        auto written = write_compact(*value);
        EXPECT_EQ(written, c.expected);
        // Reading the written text back must give an equal value, so the shortest form has lost no
        // precision.
        auto again = read_strict(written);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *value);
    }
}

TEST(Writer, pretty_layout_indents_by_two_and_writes_empty_containers_closed) {
    auto value = read_strict(R"({"b": [], "a": {}, "list": [1, {"k": null}], "Z": true})");
    ASSERT_TRUE(value);
    EXPECT_EQ(write_pretty(*value), "{\n"
                                    "  \"Z\": true,\n"
                                    "  \"a\": {},\n"
                                    "  \"b\": [],\n"
                                    "  \"list\": [\n"
                                    "    1,\n"
                                    "    {\n"
                                    "      \"k\": null\n"
                                    "    }\n"
                                    "  ]\n"
                                    "}");
    EXPECT_EQ(write_compact(*value), R"({"Z":true,"a":{},"b":[],"list":[1,{"k":null}]})");
}

TEST(Writer, object_keys_come_out_in_byte_order) {
    // The first bytes decide here: Z is 5A, _ is 5F, a is 61 and é begins with C3, so capitals
    // come first and é comes last.
    auto value = read_strict(R"({"name": 1, "id": 2, "Zed": 3, "_x": 4, "é": 5, "a": 6})");
    ASSERT_TRUE(value);
    EXPECT_EQ(write_compact(*value), R"({"Zed":3,"_x":4,"a":6,"id":2,"name":1,"é":5})");
}

TEST(Writer, records_keep_their_field_order) {
    const Value second = Value::array(), first = "x";
    // A field holds a pointer to its value, so both values must outlive the call. "zeta" stays
    // ahead of "alpha" here, where an object would sort them.
    const std::array<Field, 2> fields{{{"zeta", &first}, {"alpha", &second}}};
    std::string out;
    write_record(out, fields, Layout::Pretty);
    EXPECT_EQ(out, "{\n  \"zeta\": \"x\",\n  \"alpha\": []\n}");
}

} // namespace
