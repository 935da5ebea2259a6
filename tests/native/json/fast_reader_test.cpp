/*
 * Holds the fast reading path against the strict reader, text by text. A table row carries a JSON
 * text and says whether the fast path must settle it or hand it back. A settled text must give the
 * strict reader's value, down to the kind of its numbers, and the combined readers must match the
 * strict reader in values and error messages. The later tests do the same for comparisons: a text
 * against a record, then two texts against each other. There an empty result means handed back,
 * which is not the same as an answer of false.
 */
#include "support/json_samples.h"
#include "json/fast_reader.h"
#include "json/strict_reader.h"
#include "json/writer.h"

#include <array>
#include <gtest/gtest.h>

using namespace mirrowvale::json;
using namespace std::string_literals;
using mirrowvale::testing::kPair;
using mirrowvale::testing::nested_arrays;

namespace {

// The compact text with each number's kind in front of it ("u5", "i-5", "f1.0"), so that two
// values written alike still differ when a number is signed in one and unsigned in the other.
std::string with_number_kinds(const Value& value) {
    // The kind comes from the stored type, not from the written digits, and containers recurse so
    // that a difference deep inside still shows. For example [1, -2, 1.0] becomes [u1,i-2,f1.0,].
    // The comma after the last item stays; it does no harm, as these texts are compared with one
    // another and not parsed.
    switch (value.type()) {
    case Value::value_t::number_unsigned:
        return "u" + write_compact(value);
    case Value::value_t::number_integer:
        return "i" + write_compact(value);
    case Value::value_t::number_float:
        return "f" + write_compact(value);
    case Value::value_t::array: {
        std::string text = "[";
        for (const auto& item : value)
            text += with_number_kinds(item) + ",";
        return text + "]";
    }
    case Value::value_t::object: {
        std::string text = "{";
        // The key is written as JSON too, so a colon or comma inside a key cannot be mistaken for
        // the marks between members.
        for (const auto& [key, member] : value.items())
            text += write_compact(key) + ":" + with_number_kinds(member) + ",";
        return text + "}";
    }
    // Strings, booleans and null need no prefix: their compact text already tells them apart.
    default:
        return write_compact(value);
    }
}

// A text of `length` letters with `inner` at `at`, inside a string in an array, so that the
// escapes and multi-byte characters fall on every side of simdjson's 32- and 64-byte blocks.
std::string long_string_with(size_t length, size_t at, std::string_view inner) {
    // `length` counts the letters alone, so 40 letters with an 8-byte `inner` put 48 bytes between
    // the quotes. `at` may be at most `length`; beyond that, insert throws. Positions count from
    // the first byte of the string's content, and the bracket and quote add two to the offset in
    // the document. With `at` 31 and \n first in `inner`, the backslash is the 32nd byte of the
    // content and its n the 33rd.
    std::string text(length, 'x');
    text.insert(at, inner);
    return "[\"" + text + "\"]";
}

// Which reader settles the text: the fast path, or the strict reader after the fast path
// handed it back.
enum class ReadBy { Fast, Strict };

// ReadBy::Strict states that the fast path must hand the text back, not that the text is refused:
// "[\"x -0 y\"]" is sound JSON and still goes to the strict reader.
struct ReadCase {
    const char* name;
    std::string text;
    ReadBy read_by;
    // Null reads the text as a plain value; a shape adds the record's rules, such as refusing a
    // repeated field.
    const RecordShape* record = nullptr;
    size_t max_nesting = kMaxNesting;

    // googletest finds this through argument lookup when it describes a parameter. Without it a
    // failing row would be shown as the raw bytes of the struct.
    friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }
};

// Carries no state of its own. Each row becomes a separate test named after its `name`, so names
// must be unique and keep to letters, digits and underscores, or googletest rejects them.
class BothReaders : public ::testing::TestWithParam<ReadCase> {};

// Reads one text along four routes: the fast path alone, the strict reader alone, and read_strict
// with and without room past the end. The strict reader's result is the measure for the other
// three.
TEST_P(BothReaders, agree_on_every_value_and_number_kind) {
    const auto& c = GetParam();
    auto fast = read_fast(c.text, 0, c.record, c.max_nesting);
    auto strict = read_strict_only(c.text, c.record, c.max_nesting);
    // The message may dereference `fast`, because its operands are evaluated only when the
    // expectation fails, which is when `fast` holds a value.
    if (c.read_by == ReadBy::Strict) {
        EXPECT_FALSE(fast) << "the fast path read a text it must hand back: " << with_number_kinds(*fast);
    } else {
        // Both results are asserted before they are dereferenced. The second assertion is a rule
        // in itself: a text the fast path accepts must also be one the strict reader accepts.
        ASSERT_TRUE(fast) << "the fast path handed back a text it can read";
        ASSERT_TRUE(strict) << "the strict reader refused a text the fast path read: "
                            << strict.error().message;
        // Comparing the values with == would be too weak, since the JSON library holds 1 and 1.0
        // equal; the prefixed texts differ there, u1 against f1.0.
        EXPECT_EQ(with_number_kinds(*fast), with_number_kinds(*strict));
    }

    // Whichever path settles it, read_strict answers exactly as the strict reader alone,
    // also when it reads the text in place from a string with room past its end.
    std::string padded = c.text;
    // reserve raises the capacity and leaves the size alone, so the text to be read is the same
    // while kReadPadding bytes after it belong to the string's buffer.
    padded.reserve(padded.size() + kReadPadding);
    // Both reads are done before the loop starts, and `combined` is a copy of each result in turn.
    // The braces need both calls to return the same type.
    for (auto combined : {read_strict(c.text, c.record, c.max_nesting),
                          read_strict_padded(padded, c.record, c.max_nesting)}) {
        // An assertion rather than an expectation: the lines below take the value or the error
        // from both results, which is valid only when both succeeded or both failed.
        ASSERT_EQ(combined.has_value(), strict.has_value())
            << "read_strict and the strict reader alone disagree on whether the text reads";
        // Refusals are compared by message, position included, so a caller cannot tell from an
        // error whether the fast path was tried first.
        if (strict)
            EXPECT_EQ(with_number_kinds(*combined), with_number_kinds(*strict));
        else
            EXPECT_EQ(combined.error().message, strict.error().message);
    }
}

// Many rows come in pairs on the two sides of a limit. Nesting counts objects and arrays alike:
// 128 brackets around {} make 129 levels, one past the default, and {"extra": ...} around 127
// arrays makes exactly 128. The same holds for numbers: 18446744073709551615 is the largest
// unsigned 64-bit value and is read fast, while the next one goes to the strict reader. The record
// rows differ from plain ones in that a repeated field is handed back, whereas a repeated unknown
// key, or one repeated inside a field, is not.
INSTANTIATE_TEST_SUITE_P(
    Texts, BothReaders,
    ::testing::Values(
        ReadCase{"empty_containers", R"({"a": [], "b": {}, "c": [[], {}]})", ReadBy::Fast},
        ReadCase{"white_space_everywhere", " \t\n\r[ 1 ,\n\t2 ] \r\n", ReadBy::Fast},
        ReadCase{"scalar_documents", "\"text\"", ReadBy::Fast},
        ReadCase{"literals", "[true, false, null]", ReadBy::Fast},
        ReadCase{
            "repeated_key_keeps_its_last_value",
            R"({"a": {"k": 1, "k": [2], "k": {"x": null}}, "b": [{"k": "first", "k": "last"}], "a": {"k": 3}})",
            ReadBy::Fast},
        ReadCase{"repeated_container_key_becomes_a_scalar", R"([{"k": {"deep": [1]}, "k": 0}])",
                 ReadBy::Fast},
        ReadCase{"keys_in_byte_order", R"({"é": 1, "Z": 2, "a": 3, "_": 4})", ReadBy::Fast},
        ReadCase{"whole_numbers_are_unsigned",
                 "[0, 1, 9223372036854775807, 9223372036854775808, 18446744073709551615]", ReadBy::Fast},
        ReadCase{"negative_numbers_are_signed", "[-1, -9223372036854775808]", ReadBy::Fast},
        ReadCase{"floating_point_forms", "[1.0, 1e2, 1E2, 1e+2, 0.1, 2.5e-3, 100.0]", ReadBy::Fast},
        ReadCase{"negative_zero_as_floating_point", "[-0.0, -0e0, -0E5, 0.0]", ReadBy::Fast},
        ReadCase{"below_the_smallest_double", "[1e-400, -1e-400, 2.4703282292062327e-324]", ReadBy::Fast},
        ReadCase{"smallest_and_largest_doubles",
                 "[4.9e-324, 2.4703282292062328e-324, 1.7976931348623157e308, 1.7976931348623158e308]",
                 ReadBy::Fast},
        ReadCase{"more_digits_than_a_double_holds",
                 "[123456789012345678901234567890.5, 3.14159265358979323846264338327950288]", ReadBy::Fast},
        ReadCase{"names_with_minus_zero", R"(["chat-0", "a -0", "-0x", "-01"])", ReadBy::Fast},
        ReadCase{"negative_zero_as_whole_number", "[-0]", ReadBy::Strict},
        ReadCase{"negative_zero_as_whole_number_alone", "-0", ReadBy::Strict},
        ReadCase{"negative_zero_as_member", "{\"a\":-0\n}", ReadBy::Strict},
        ReadCase{"minus_zero_placed_like_a_number_in_a_string", R"(["x -0 y"])", ReadBy::Strict},
        ReadCase{"whole_number_beyond_64_bits", "[18446744073709551616]", ReadBy::Strict},
        ReadCase{"negative_number_beyond_64_bits", "[-9223372036854775809]", ReadBy::Strict},
        ReadCase{"number_beyond_a_double", "[1E400]", ReadBy::Strict},
        ReadCase{"number_that_rounds_past_the_largest_double", "[1.7976931348623159e308]", ReadBy::Strict},
        ReadCase{"whole_number_of_four_hundred_digits", "[1" + std::string(399, '0') + "]", ReadBy::Strict},
        ReadCase{"escapes", R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "\u0000 inside"])", ReadBy::Fast},
        ReadCase{"surrogate_pair_escape", R"(["\ud83d\ude00", "\uD83D\uDE00"])", ReadBy::Fast},
        ReadCase{"unicode_as_itself", "[\"é中😀\", \"\x7f\"]", ReadBy::Fast},
        ReadCase{"escape_across_block_32", long_string_with(40, 31, "\\n\\u00e9"), ReadBy::Fast},
        ReadCase{"escape_across_block_64", long_string_with(100, 62, "\\\"\\ud83d\\ude00"), ReadBy::Fast},
        ReadCase{"unicode_across_block_64", long_string_with(100, 63, "中😀"), ReadBy::Fast},
        ReadCase{"lone_surrogate_escape", R"(["\ud800"])", ReadBy::Strict},
        ReadCase{"lone_low_surrogate_escape", R"(["\udc00"])", ReadBy::Strict},
        ReadCase{"bad_hex_escape", R"(["\u00zz"])", ReadBy::Strict},
        ReadCase{"invalid_utf8_in_a_string", "[\"a\xC3(\"]", ReadBy::Strict},
        ReadCase{"overlong_utf8", "[\"\xC0\xAF\"]", ReadBy::Strict},
        ReadCase{"raw_control_character", "[\"a\tb\"]", ReadBy::Strict},
        ReadCase{"nul_inside_a_string", "[\"a\0b\"]"s, ReadBy::Strict},
        ReadCase{"nul_after_the_value", "{}\0garbage"s, ReadBy::Strict},
        ReadCase{"nul_after_a_number", "[1\0]"s, ReadBy::Strict},
        ReadCase{"nul_inside_a_literal", "[tr\0ue]"s, ReadBy::Strict},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{}", ReadBy::Strict}, ReadCase{"empty", "", ReadBy::Strict},
        ReadCase{"only_white_space", " \n", ReadBy::Strict},
        ReadCase{"trailing_text", "{} x", ReadBy::Strict}, ReadCase{"trailing_comma", "[1,]", ReadBy::Strict},
        ReadCase{"depth_at_the_limit", nested_arrays(128), ReadBy::Fast},
        ReadCase{"depth_one_past_the_limit", nested_arrays(129), ReadBy::Strict},
        ReadCase{"objects_one_past_the_limit", std::string(128, '[') + "{}" + std::string(128, ']'),
                 ReadBy::Strict},
        ReadCase{"depth_a_caller_allows", nested_arrays(130), ReadBy::Fast, nullptr, 130},
        ReadCase{"depth_past_what_a_caller_allows", nested_arrays(131), ReadBy::Strict, nullptr, 130},
        ReadCase{"record_object", R"({"items": [1], "extra": {"x": -1}, "other": 2})", ReadBy::Fast, &kPair},
        ReadCase{"record_array", R"([[1], {"x": 2}])", ReadBy::Fast, &kPair},
        ReadCase{"record_empty_array", "[]", ReadBy::Fast, &kPair},
        ReadCase{"record_repeated_unknown_key", R"({"other": 1, "other": [2]})", ReadBy::Fast, &kPair},
        ReadCase{"record_repeated_key_inside_a_field", R"({"extra": {"a": 1, "a": 2}})", ReadBy::Fast,
                 &kPair},
        ReadCase{"record_repeated_field", R"({"items": [], "items": []})", ReadBy::Strict, &kPair},
        ReadCase{"record_sequence_field_not_an_array", R"({"items": null})", ReadBy::Strict, &kPair},
        ReadCase{"record_array_form_not_an_array", "[1.5]", ReadBy::Strict, &kPair},
        ReadCase{"record_array_too_long", "[[], 1, 2]", ReadBy::Strict, &kPair},
        ReadCase{"record_scalar", "\"x\"", ReadBy::Strict, &kPair},
        ReadCase{"record_depth_at_the_limit", "{\"extra\": " + nested_arrays(127) + "}", ReadBy::Fast,
                 &kPair},
        ReadCase{"record_depth_past_the_limit", "{\"extra\": " + nested_arrays(128) + "}", ReadBy::Strict,
                 &kPair}),
    [](const auto& info) { return std::string(info.param.name); });

// The record the comparison tables hold texts against.
const Value kItems = Value::parse(R"([1, "é", {"a": true, "b": [null, 2.5]}, -3])");
const Value kExtra = Value::parse(R"({"k": "v", "n": {}})");
// The fields point at kItems and kExtra rather than holding copies, so both must live as long as
// this array does.
const std::array<Field, 2> kRecord{{{"items", &kItems}, {"extra", &kExtra}}};

// Here ReadBy::Fast means that an answer is due, be it true or false; which of the two is not
// written in the row but worked out from the strict reader's value.
struct RecordCase {
    const char* name;
    std::string text;
    // Whether the fast comparison may answer; when it does, it must answer as the values
    // the strict reader reads compare.
    ReadBy read_by;
    // One row lowers this to 2, while the record's text is four levels deep: the object, the items
    // array, the object inside it and the array under b.
    size_t max_nesting = kMaxNesting;
};

// Keeps the comparison from guessing: where it answers, it must agree with reading the text and
// comparing values, and where it cannot, it must return nothing instead of false.
TEST(TextHoldsRecord, answers_as_the_strict_readers_values_compare_or_hands_back) {
    // The library makes an object of this list because each inner pair starts with a string. It is
    // the value a matching text must read as.
    const Value record = {{"items", kItems}, {"extra", kExtra}};
    // Reused with a byte order mark in front and with a lower nesting limit, so those rows differ
    // from the first in nothing but the reason for handing back.
    const std::string same =
        R"({"items": [1, "é", {"a": true, "b": [null, 2.5]}, -3], "extra": {"k": "v", "n": {}}})";
    // The record's own fields may come in either order and still get an answer, but swapped keys
    // inside a field, b before a, are handed back. Numbers compare by value, so 1.0 matches 1 and
    // 25e-1 matches 2.5. The array form holds equal fields, yet the answer due is false, because
    // its plain value is an array and the record is an object.
    const RecordCase cases[] = {
        {"same_text", same, ReadBy::Fast},
        {"fields_in_other_order_and_white_space",
         "{\n  \"extra\":{\"k\":\"v\",\"n\":{}},\n  "
         "\"items\":[1,\"\\u00e9\",{\"a\":true,\"b\":[null,2.5]},-3]\n}",
         ReadBy::Fast},
        {"numbers_written_otherwise",
         R"({"items": [1.0, "é", {"a": true, "b": [null, 25e-1]}, -3.0], "extra": {"k": "v", "n": {}}})",
         ReadBy::Fast},
        {"string_changed",
         R"({"items": [1, "e", {"a": true, "b": [null, 2.5]}, -3], "extra": {"k": "v", "n": {}}})",
         ReadBy::Fast},
        {"deep_number_changed",
         R"({"items": [1, "é", {"a": true, "b": [null, 2.6]}, -3], "extra": {"k": "v", "n": {}}})",
         ReadBy::Fast},
        {"kind_changed",
         R"({"items": [1, "é", {"a": true, "b": [null, "2.5"]}, -3], "extra": {"k": "v", "n": {}}})",
         ReadBy::Fast},
        {"item_added",
         R"({"items": [1, "é", {"a": true, "b": [null, 2.5]}, -3, 4], "extra": {"k": "v", "n": {}}})",
         ReadBy::Fast},
        {"member_added",
         R"({"items": [1, "é", {"a": true, "b": [null, 2.5]}, -3], "extra": {"k": "v", "n": {}, "o": 1}})",
         ReadBy::Fast},
        {"member_renamed",
         R"({"items": [1, "é", {"a": true, "c": [null, 2.5]}, -3], "extra": {"k": "v", "n": {}}})",
         ReadBy::Fast},
        {"field_missing", R"({"items": [1, "é", {"a": true, "b": [null, 2.5]}, -3]})", ReadBy::Fast},
        {"unknown_field", R"({"items": [], "extra": {}, "legacy": 1})", ReadBy::Fast},
        {"array_form", R"([[1, "é", {"a": true, "b": [null, 2.5]}, -3], {"k": "v", "n": {}}])", ReadBy::Fast},
        {"scalar", "1", ReadBy::Fast},
        {"repeated_field",
         R"({"items": [], "items": [1, "é", {"a": true, "b": [null, 2.5]}, -3], "extra": {"k": "v", "n": {}}})",
         ReadBy::Strict},
        {"keys_out_of_order_inside",
         R"({"items": [1, "é", {"b": [null, 2.5], "a": true}, -3], "extra": {"k": "v", "n": {}}})",
         ReadBy::Strict},
        {"repeated_key_inside",
         R"({"items": [1, "é", {"a": false, "a": true, "b": [null, 2.5]}, -3], "extra": {"k": "v", "n": {}}})",
         ReadBy::Strict},
        {"negative_zero", R"({"items": [-0], "extra": {}})", ReadBy::Strict},
        {"unreadable", R"({"items": [1,], "extra": {}})", ReadBy::Strict},
        {"byte_order_mark", "\xEF\xBB\xBF" + same, ReadBy::Strict},
        {"deeper_than_allowed", same, ReadBy::Strict, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 0 says that no bytes past the end of the text may be read; the call further down
        // repeats the comparison with real room there.
        auto fast = text_holds_record(c.text, 0, kRecord, c.max_nesting);
        if (c.read_by == ReadBy::Strict) {
            EXPECT_FALSE(fast) << "the comparison answered where only the strict reader can tell";
            // Nothing is left to compare for a text handed back, and dereferencing the empty
            // result below would be invalid.
            continue;
        }
        ASSERT_TRUE(fast) << "the comparison handed back a text it can tell about";
        // Read without a record shape, so that a scalar, the array form or an unknown field gives
        // a plain value that compares unequal, not a refusal.
        auto strict = read_strict_only(c.text, nullptr, c.max_nesting);
        // The expected answer is false when the strict reader refuses the text, and its value is
        // dereferenced only after that check.
        EXPECT_EQ(*fast, strict && *strict == record);
        std::string padded = c.text;
        padded.reserve(padded.size() + kReadPadding);
        // The spare room is computed from the capacity because reserve may grant more than was
        // asked for. The two optional results are compared whole, so an empty one here would fail
        // as well as a different answer.
        EXPECT_EQ(text_holds_record(padded, padded.capacity() - padded.size(), kRecord, c.max_nesting), fast);
    }
}

// The same contract for two texts, neither of them parsed beforehand: the answer must equal
// comparing the two strict values, or the result must be empty.
TEST(TextsHoldSameValue, answer_as_the_strict_readers_values_compare_or_hand_back) {
    struct PairCase {
        const char* name;
        std::string other;
        ReadBy read_by;
        size_t max_nesting = kMaxNesting;
    };
    // Keys stand in byte order at every level of this text, so the rows with other orders differ
    // from it in order alone.
    const std::string reference =
        R"({"extra": {"k": "v", "n": {}}, "items": [1, "é", {"a": true, "b": [null, 2.5]}, -3]})";
    // Unlike the record comparison, swapped keys inside a value are answered here. One row swaps
    // keys and also renames k to j, so finding the order different must not end in a wrong match.
    // A repeated key is handed back wherever it stands, next to its twin or apart from it.
    const PairCase cases[] = {
        {"same_text", reference, ReadBy::Fast},
        {"white_space_and_escapes",
         "{\n\"extra\":{\"k\":\"v\",\"n\":{}},\"items\":[1,\"\\u00e9\",{\"a\":true,\"b\":[null,2.5]},-3]}",
         ReadBy::Fast},
        {"numbers_written_otherwise",
         R"({"extra": {"k": "v", "n": {}}, "items": [1.0, "é", {"a": true, "b": [null, 25e-1]}, -3.0]})",
         ReadBy::Fast},
        {"string_changed",
         R"({"extra": {"k": "v", "n": {}}, "items": [1, "e", {"a": true, "b": [null, 2.5]}, -3]})",
         ReadBy::Fast},
        {"kind_changed",
         R"({"extra": {"k": "v", "n": {}}, "items": [1, "é", {"a": true, "b": [null, "2.5"]}, -3]})",
         ReadBy::Fast},
        {"item_added",
         R"({"extra": {"k": "v", "n": {}}, "items": [1, "é", {"a": true, "b": [null, 2.5]}, -3, 4]})",
         ReadBy::Fast},
        {"member_added",
         R"({"extra": {"k": "v", "n": {}, "o": 1}, "items": [1, "é", {"a": true, "b": [null, 2.5]}, -3]})",
         ReadBy::Fast},
        {"member_renamed",
         R"({"extra": {"k": "v", "n": {}}, "items": [1, "é", {"a": true, "c": [null, 2.5]}, -3]})",
         ReadBy::Fast},
        {"array_for_an_object", R"({"extra": [], "items": [1, "é", {"a": true, "b": [null, 2.5]}, -3]})",
         ReadBy::Fast},
        {"scalar", "1", ReadBy::Fast},
        {"keys_in_other_orders",
         R"({"items": [1, "é", {"b": [null, 2.5], "a": true}, -3], "extra": {"n": {}, "k": "v"}})",
         ReadBy::Fast},
        {"keys_in_other_orders_and_changed",
         R"({"items": [1, "é", {"b": [null, 2.5], "a": true}, -3], "extra": {"n": {}, "j": "v"}})",
         ReadBy::Fast},
        {"repeated_key_inside",
         R"({"extra": {"k": "v", "n": {}}, "items": [1, "é", {"a": false, "a": true, "b": [null, 2.5]}, -3]})",
         ReadBy::Strict},
        {"repeated_key_out_of_order",
         R"({"items": [1, "é", {"a": true, "b": [null, 2.5]}, -3], "extra": {"k": "v", "n": {}}, "extra": {}})",
         ReadBy::Strict},
        {"negative_zero", R"({"extra": {}, "items": [-0]})", ReadBy::Strict},
        {"unreadable", R"({"extra": {}, "items": [1,]})", ReadBy::Strict},
        {"byte_order_mark", "\xEF\xBB\xBF" + reference, ReadBy::Strict},
        {"deeper_than_allowed", reference, ReadBy::Strict, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = read_strict_only(reference, nullptr, c.max_nesting);
        auto second = read_strict_only(c.other, nullptr, c.max_nesting);
        // False when either text is refused. It is worked out once for both orders below, since
        // equality of values does not depend on which side comes first.
        const bool strict_same = first && second && *first == *second;
        // Each pair is tried both ways round, because an answer or a handing back must not depend
        // on which text is passed first. std::pair copies the strings, so `a` and `b` stay valid
        // through the body.
        for (const auto& [a, b] : {std::pair(reference, c.other), std::pair(c.other, reference)}) {
            auto fast = texts_hold_same_value(a, 0, b, 0, c.max_nesting);
            if (c.read_by == ReadBy::Strict) {
                EXPECT_FALSE(fast) << "the comparison answered where only the strict reader can tell";
                // Goes on to the swapped order, not to the next row, so both orders must hand
                // back.
                continue;
            }
            ASSERT_TRUE(fast) << "the comparison handed back texts it can tell about";
            EXPECT_EQ(*fast, strict_same);
        }
    }
}

} // namespace
