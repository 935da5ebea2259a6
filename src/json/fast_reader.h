#pragma once

// The strict reader's fast path: simdjson reads the text and the value is built from its
// document. It takes only texts that the strict reader would read to the very same value,
// number kinds included, and hands every other text back unread, so each refusal and its
// line and column still come from the strict reader alone.

#include "json/strict_reader.h"
#include "json/value.h"
#include "json/writer.h"

#include <optional>
#include <span>
#include <string_view>

namespace mirrowvale::json {

// The value, or nothing when the strict reader must decide. `readable_past_end` is how many
// bytes after the text belong to the same buffer (a string's spare capacity): with at least
// kReadPadding the text is read where it lies, otherwise simdjson copies it first.
std::optional<Value> read_fast(std::string_view text, size_t readable_past_end, const RecordShape* record,
                               size_t max_nesting);

// Whether the text holds exactly the record made of `fields`: an object with those keys,
// each once and in any order, and values equal to theirs, as read_strict's value of the
// text would compare. Nothing when only the strict reader can tell: the cases read_fast
// hands back, and an object inside whose keys are not in ascending order, which may repeat
// one. The comparison stops at the first difference, so a changed document costs little
// more than simdjson's reading of the text.
std::optional<bool> text_holds_record(std::string_view text, size_t readable_past_end,
                                      std::span<const Field> fields, size_t max_nesting = kMaxNesting);

// Whether two texts hold the same value, as read_strict's values of them would compare. The
// texts are read side by side, and the comparison stops at the first difference. Nothing
// when only the strict reader can tell: the cases read_fast hands back, and an object in
// either that repeats a key.
std::optional<bool> texts_hold_same_value(std::string_view first, size_t first_readable_past_end,
                                          std::string_view second, size_t second_readable_past_end,
                                          size_t max_nesting = kMaxNesting);

// Whether the text holds the record in the form the writer gives it, up to white space and
// the spelling of numbers and strings: an object with every field once, in the record's
// order, and inside it objects whose keys ascend, none repeated. read_strict reads such a
// text, and a JSON reader (the page's JSON.parse) reads from it the very values, key order
// included, that it reads from the writer's text of read_strict's value. False also where
// read_fast would hand the text back.
bool holds_record_as_written(std::string_view text, size_t readable_past_end, const RecordShape& record,
                             size_t max_nesting = kMaxNesting);

} // namespace mirrowvale::json
