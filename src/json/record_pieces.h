#pragma once

// The writer's pretty text of a record that a page's call carries as its one argument, made
// straight from the call's JSON text, without reading it into values. Texts without escapes,
// which are nearly all of a large library (its images and most of its prose), are not even
// copied: their pieces point into the call's text, and the file is written from the pieces.

#include "json/strict_reader.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirrowvale::json {

// A text in pieces, to be written one after the other. A piece points into the text that was
// read, into `own` or into constant text, so the call's text must outlive the pieces.
struct TextPieces {
    std::vector<std::string_view> pieces;
    size_t size = 0;
    // Numbers and texts with escapes as the writer writes them, and the call's text itself
    // when it had too little room after it to be read where it lies. A deque, so that the
    // bytes of what it holds stay where they are as it grows.
    std::deque<std::string> own;
};

// The pieces of write_record's pretty text (depth 0) of the record that the call's text
// `{"<argument>": {...}}` holds, with the fields in the record's order: the very bytes that
// reading the text with read_page_json, taking the record's fields out of it (a field left
// out is an empty sequence or null) and writing them gives. Nothing when that way must
// decide, so that each refusal and its message still come from it alone: anything but the
// one argument, an unknown or repeated key at any level, a field of the wrong kind, an
// escaped surrogate (which may be a lone one), a whole number "-0" or one too large for
// 64 bits, raw control characters, nesting beyond `max_nesting` containers inside the
// record, and any text simdjson refuses. `readable_past_end` is as for read_strict_readable;
// with less than kReadPadding the text is copied first.
std::optional<TextPieces> write_argument_record(std::string_view arguments_text, size_t readable_past_end,
                                                std::string_view argument, const RecordShape& record,
                                                size_t max_nesting = kMaxNesting);

} // namespace mirrowvale::json
