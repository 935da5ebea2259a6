#pragma once

// The strict reader for JSON text that comes from files and other programs. It refuses
// what a lenient parser would let through (a byte-order mark, nesting deeper than 128,
// invalid UTF-8, trailing text, a NUL byte) and, when the text holds a record, checks the
// record's top-level fields while reading so that every message can say where it stopped:
// "... at line {line} column {column}". A fast path (fast_reader.h) reads the texts it is
// sure of first; the position-keeping reader runs only for the texts it hands back.

#include "platform/result.h"
#include "json/value.h"

#include <span>
#include <string>
#include <string_view>

namespace mirrowvale::json {

inline constexpr size_t kMaxNesting = 128;

// Bytes past the end of a text that the fast path reads in blocks. A string that keeps this
// much spare capacity past its text is read where it lies; any other text is copied first.
inline constexpr size_t kReadPadding = 64;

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

// read_strict for a text held in a string. A string with kReadPadding bytes of spare
// capacity past its text (read_whole_file leaves them when asked) is read where it lies,
// so a 100 MB library file is not copied once more before it is read.
Result<Value> read_strict_padded(const std::string& text, const RecordShape* record = nullptr,
                                 size_t max_nesting = kMaxNesting);

// read_strict for a text that `readable_past_end` more bytes of its buffer follow, which
// may be read but are no part of the text (the end of a mapping's last page, say): with
// kReadPadding or more the text is read where it lies, as read_strict_padded reads a string.
Result<Value> read_strict_readable(std::string_view text, size_t readable_past_end,
                                   const RecordShape* record = nullptr, size_t max_nesting = kMaxNesting);

// The position-keeping reader alone, without the fast path in front of it. Both must read
// every text alike, which tests check by reading texts both ways; nothing else needs it.
Result<Value> read_strict_only(std::string_view text, const RecordShape* record = nullptr,
                               size_t max_nesting = kMaxNesting);

} // namespace mirrowvale::json
