#pragma once

// Reading records out of values that are already parsed (command arguments). A record
// comes as an object (known keys fill fields, other keys are skipped) or as an array in
// field order. Messages follow one wording everywhere: "missing field `messages`",
// "invalid length 1, expected struct ModelRequest with 8 elements",
// "invalid type: null, expected a string".

#include "platform/result.h"
#include "json/value.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirrowvale::json {

enum class Presence {
    Required,  // must be there in both forms
    Optional,  // may be left out of the object form; the array form still needs it
    Defaulted, // may be left out of either form
};

struct FieldRule {
    std::string_view name;
    Presence presence;
};

// The value of each field, in field order; nullptr for a field that was left out and
// may be. The pointers point into `record`.
Result<std::vector<Value*>> take_record_fields(Value& record, std::string_view record_name,
                                               std::span<const FieldRule> fields);

// "invalid type: <what was found>, expected <expected>".
Error invalid_type(const Value& found, std::string_view expected);

Result<std::string> read_text(const Value& value);
Result<bool> read_flag(const Value& value);
// Moves an array out of the value, which is left null.
Result<Value> take_sequence(Value& value);

} // namespace mirrowvale::json
