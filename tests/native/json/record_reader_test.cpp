/*
 * Checks how a parsed value is taken apart into a record's fields, and the wording of the errors
 * when it does not fit. One table covers the two ways to write a record, as an object or as an
 * array by position; the other runs the readers for text, flags and sequences over values of
 * several kinds. An empty expected error means that the read must succeed.
 */
#include "json/record_reader.h"

#include <array>
#include <gtest/gtest.h>

using namespace mirrowvale::json;

namespace {

// The order counts: it is the position of a field in the array form and its index in the result.
// The object form may leave out both the optional and the defaulted field. The array form may
// leave out just the defaulted one at the end, so [[], 0.5] is accepted with two items and [[]] is
// refused with length 1.
const std::array<FieldRule, 3> kFields{{
    {"messages", Presence::Required},
    {"temperature", Presence::Optional},
    {"style", Presence::Defaulted},
}};

struct FieldsCase {
    const char* name;
    const char* input;
    std::string expected_error;
    std::array<const char*, 3> expected_fields; // compact JSON of each field, or "-" for left out
};

TEST(RecordReader, object_and_array_forms) {
    // The first row writes style before messages, yet its fields are expected in the order of
    // kFields.
    const FieldsCase cases[] = {
        {"object_full", R"({"style": "x", "messages": [], "temperature": 1})", "", {"[]", "1", "\"x\""}},
        {"object_unknown_keys_skipped", R"({"messages": 1, "appHandle": 2})", "", {"1", "-", "-"}},
        {"object_missing_required", R"({"temperature": 1})", "missing field `messages`", {}},
        {"array_full", R"([[], 0.5, "y"])", "", {"[]", "0.5", "\"y\""}},
        {"array_defaulted_tail_may_be_left_out", R"([[], 0.5])", "", {"[]", "0.5", "-"}},
        {"array_optional_field_still_needed",
         R"([[]])",
         "invalid length 1, expected struct ModelRequest with 3 elements",
         {}},
        {"array_too_long", R"([1, 2, 3, 4])", "invalid length 4, expected fewer elements in array", {}},
        {"null", "null", "invalid type: null, expected struct ModelRequest", {}},
        {"text", R"("x")", "invalid type: string \"x\", expected struct ModelRequest", {}},
        {"number", "7", "invalid type: integer `7`, expected struct ModelRequest", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = Value::parse(c.input);
        // The result holds pointers to values, so `record` has to stay alive until the checks
        // below are done.
        auto fields = take_record_fields(record, "ModelRequest", kFields);
        if (!c.expected_error.empty()) {
            ASSERT_FALSE(fields);
            EXPECT_EQ(fields.error().message, c.expected_error);
            continue;
        }
        ASSERT_TRUE(fields) << fields.error().message;
        for (size_t i = 0; i < kFields.size(); ++i) {
            // A null pointer marks a field that was left out; it is shown as "-", which no JSON
            // value is written as, so it cannot be confused with a field holding null.
            Value* field = (*fields)[i];
            EXPECT_EQ(field ? field->dump() : "-", c.expected_fields[i]) << kFields[i].name;
        }
    }
}

TEST(RecordReader, scalar_readers_name_what_they_found) {
    // This local type hides the FieldsCase above for the length of the test. A row has one
    // expected error per reader, and the empty one marks the reader that accepts the value.
    struct FieldsCase {
        const char* input;
        std::string text_error;
        std::string flag_error;
        std::string sequence_error;
    };
    const FieldsCase cases[] = {
        {"null", "invalid type: null, expected a string", "invalid type: null, expected a boolean",
         "invalid type: null, expected a sequence"},
        {"\"yes\"", "", "invalid type: string \"yes\", expected a boolean",
         "invalid type: string \"yes\", expected a sequence"},
        {"true", "invalid type: boolean `true`, expected a string", "",
         "invalid type: boolean `true`, expected a sequence"},
        {"{}", "invalid type: map, expected a string", "invalid type: map, expected a boolean",
         "invalid type: map, expected a sequence"},
        {"[]", "invalid type: sequence, expected a string", "invalid type: sequence, expected a boolean", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto value = Value::parse(c.input);
        // The three readers share one value, so a refusal must leave it intact: for [] the first
        // two refuse and take_sequence must still succeed.
        auto text = read_text(value);
        // The error is touched only when the read failed; a success is compared as an empty
        // string.
        EXPECT_EQ(text ? "" : text.error().message, c.text_error);
        auto flag = read_flag(value);
        EXPECT_EQ(flag ? "" : flag.error().message, c.flag_error);
        auto sequence = take_sequence(value);
        EXPECT_EQ(sequence ? "" : sequence.error().message, c.sequence_error);
    }
}

} // namespace
