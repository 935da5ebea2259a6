#pragma once

// The strict reader for JSON text that comes from files and other programs. It refuses
// what a lenient parser would let through (a byte-order mark, nesting deeper than 128,
// invalid UTF-8, trailing text) and, when the text holds a record, checks the record's
// top-level fields while reading so that every message can say where it stopped:
// "... at line {line} column {column}".

#include "platform/result.h"
#include "json/value.h"

#include <span>
#include <string_view>

namespace mirrowvale::json {

inline constexpr size_t kMaxNesting = 128;

enum class FieldKind { Any, Sequence };

struct FieldShape {
    std::string_view name;
    FieldKind kind;
};

// A record read from JSON text: an object whose known keys may appear once each, or an
// array that fills the fields in order. Unknown keys are skipped.
struct RecordShape {
    std::string_view name;
    std::span<const FieldShape> fields;
};

// Reads one JSON value. With a record shape the value must be that record's object or
// array form; the fields' own values are checked against their kinds. A text that wraps
// values of its own around the ones it carries may allow a deeper nesting in all.
Result<Value> read_strict(std::string_view text, const RecordShape* record = nullptr,
                          size_t max_nesting = kMaxNesting);

} // namespace mirrowvale::json
