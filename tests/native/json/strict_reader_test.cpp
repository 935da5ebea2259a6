/*
 * Pins down what read_strict refuses and the exact message and position it gives, since callers
 * see that text. The table pairs a JSON text, with or without a record shape, with its expected
 * error, and rows without an error mark the last input still accepted before a limit. The tests
 * after it cover what a table of errors cannot show: which value a repeated key keeps, a nesting
 * limit set by the caller, and the kinds of numbers.
 */
#include "support/json_samples.h"
#include "json/strict_reader.h"

#include <array>
#include <gtest/gtest.h>

using namespace mirrowvale::json;
using namespace std::string_literals;
using mirrowvale::testing::kPair;
using mirrowvale::testing::nested_arrays;

namespace {

struct StrictCase {
    const char* name;
    std::string text;
    // Null means a plain value. With a shape, its errors carry a position like the syntax errors
    // do.
    const RecordShape* record;
    std::string expected_error; // empty: the text reads

    // Gives googletest the row's name to print in place of the struct's raw bytes.
    friend void PrintTo(const StrictCase& c, std::ostream* out) { *out << c.name; }
};

class StrictReaderRefusals : public ::testing::TestWithParam<StrictCase> {};

// Compares the whole message, so a changed word or a column off by one fails the row.
TEST_P(StrictReaderRefusals, gives_message_with_position) {
    const auto& c = GetParam();
    auto value = read_strict(c.text, c.record);
    // The value is not looked at here: these rows show that a text is accepted, and the tests
    // below check contents.
    if (c.expected_error.empty()) {
        ASSERT_TRUE(value) << value.error().message;
    } else {
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().message, c.expected_error);
    }
}

// Columns count bytes from 1 and start again after a line break. A number out of range is reported
// at its last digit: a bracket and 400 digits give column 401. A repeated field is reported at the
// closing quote of its second key, column 21. Too small is not out of range, so 1e-400 reads.
// Texts with a NUL need the s suffix, because a plain literal would end at it. The earliest fault
// wins: [1 2 followed by a NUL fails at the 2 in column 4, before the NUL in column 5.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrictReaderRefusals,
    ::testing::Values(
        StrictCase{"empty", "", nullptr, "EOF while parsing a value at line 1 column 0"},
        StrictCase{"cut_short", "{\"a\": [1,", nullptr, "EOF while parsing a value at line 1 column 9"},
        StrictCase{"byte_order_mark", "\xEF\xBB\xBF{}", nullptr, "expected value at line 1 column 1"},
        StrictCase{"trailing_text", "{}\n  x", nullptr, "trailing characters at line 2 column 3"},
        StrictCase{"second_value", "[] []", nullptr, "trailing characters at line 1 column 4"},
        StrictCase{"invalid_utf8_in_string", "[\"a\xC3(\"]", nullptr,
                   "invalid UTF-8 in a string at line 1 column 5"},
        StrictCase{"invalid_byte_outside_string", "\xFF", nullptr, "expected value at line 1 column 1"},
        StrictCase{"raw_control_character", "[\"a\tb\"]", nullptr,
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        StrictCase{"lone_surrogate_escape", "[\"\\ud800\"]", nullptr,
                   "lone surrogate in hex escape at line 1 column 9"},
        StrictCase{"missing_colon", "{\"a\" 1}", nullptr, "expected `:` at line 1 column 6"},
        StrictCase{"missing_comma", "[1 2]", nullptr, "expected `,` or `]` at line 1 column 4"},
        StrictCase{"cut_inside_a_string", "[\"abc", nullptr, "EOF while parsing a string at line 1 column 5"},
        StrictCase{"number_beyond_a_double", "{\"a\": 1e400}", nullptr,
                   "number out of range at line 1 column 11"},
        StrictCase{"negative_number_beyond_a_double", "[-1.8e308]", nullptr,
                   "number out of range at line 1 column 9"},
        StrictCase{"whole_number_of_four_hundred_digits", "[1" + std::string(399, '0') + "]", nullptr,
                   "number out of range at line 1 column 401"},
        StrictCase{"largest_double_reads",
                   "[1.7976931348623157e308, -1.7976931348623157e308, 4.9e-324, 1e-400]", nullptr, ""},
        StrictCase{"record_field_beyond_a_double", "{\"items\": [],\n  \"extra\": {\"size\": 2e308}}", &kPair,
                   "number out of range at line 2 column 25"},
        StrictCase{"depth_128_reads", nested_arrays(128), nullptr, ""},
        StrictCase{"depth_129_refused", nested_arrays(129), nullptr,
                   "recursion limit exceeded at line 1 column 129"},
        StrictCase{"nul_after_a_complete_value", "{\"a\": 1}\0{\"b\": 2}"s, nullptr,
                   "NUL byte found at line 1 column 9"},
        StrictCase{"nul_on_a_later_line", "[1,\n\0]"s, nullptr, "NUL byte found at line 2 column 1"},
        StrictCase{"nul_alone", "\0"s, nullptr, "NUL byte found at line 1 column 1"},
        StrictCase{"nul_inside_a_literal", "[tr\0ue]"s, nullptr, "NUL byte found at line 1 column 4"},
        StrictCase{"nul_after_a_number", "[12\0]"s, nullptr, "NUL byte found at line 1 column 4"},
        StrictCase{"nul_inside_a_string_is_a_control_character", "[\"a\0b\"]"s, nullptr,
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        StrictCase{"nul_after_a_backslash_is_a_broken_escape", "[\"a\\\0\"]"s, nullptr,
                   "invalid escape at line 1 column 5"},
        StrictCase{"error_before_a_nul_comes_first", "[1 2\0]"s, nullptr,
                   "expected `,` or `]` at line 1 column 4"},
        StrictCase{"record_error_before_a_nul_comes_first", "{\"items\": [], \"items\": []}\0"s, &kPair,
                   "duplicate field `items` at line 1 column 21"},
        StrictCase{"record_scalar", "\"x\"", &kPair,
                   "invalid type: string \"x\", expected struct Pair at line 1 column 3"},
        StrictCase{"record_null_list", "{\n\"items\": null}", &kPair,
                   "invalid type: null, expected a sequence at line 2 column 13"},
        StrictCase{"record_number_list", "[1.5]", &kPair,
                   "invalid type: floating point `1.5`, expected a sequence at line 1 column 5"},
        StrictCase{"record_repeated_field", "{\"items\": [], \"items\": []}", &kPair,
                   "duplicate field `items` at line 1 column 21"},
        StrictCase{"record_array_too_long", "[[], 1, 2]", &kPair,
                   "invalid length 3, expected fewer elements in array at line 1 column 10"},
        StrictCase{"record_unknown_keys_skipped", "{\"other\": {\"x\": [1]}, \"extra\": 2}", &kPair, ""},
        StrictCase{"record_repeated_unknown_key_allowed", "{\"other\": 1, \"other\": 2}", &kPair, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A repeated field of the record itself is refused, but the rule stops at that level: inside a
// field the last value wins, as in plain JSON.
TEST(StrictReader, repeated_key_inside_a_value_keeps_its_last_value) {
    auto value = read_strict("{\"items\": [{\"a\": 1, \"a\": 2}]}", &kPair);
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ((*value)["items"][0]["a"], 2);
}

// The limit passed in replaces the default of 128 and is itself still allowed: 130 levels read and
// 131 do not.
TEST(StrictReader, a_caller_may_allow_deeper_nesting_for_the_levels_it_wraps_around) {
    EXPECT_TRUE(read_strict(nested_arrays(130), nullptr, 130));
    auto refused = read_strict(nested_arrays(131), nullptr, 130);
    ASSERT_FALSE(refused);
    // The position is that of the opening bracket which goes one level too deep, the 131st byte of
    // the text.
    EXPECT_EQ(refused.error().message, "recursion limit exceeded at line 1 column 131");
}

TEST(StrictReader, numbers_keep_whole_and_floating_kinds) {
    // 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit number but no signed one.
    auto value = read_strict("[1, -2, 18446744073709551615, 1.0, 1e2]");
    ASSERT_TRUE(value) << value.error().message;
    // The library's is_number_integer is true for signed and unsigned whole numbers alike, so this
    // rules out a floating-point 1 and leaves the sign kind open.
    EXPECT_TRUE((*value)[0].is_number_integer());
    EXPECT_TRUE((*value)[2].is_number_unsigned());
    EXPECT_TRUE((*value)[3].is_number_float());
    // The way a number is written decides its kind, not its value: 1e2 equals 100 but has an
    // exponent, so it stays floating point.
    EXPECT_TRUE((*value)[4].is_number_float());
}

} // namespace
