#pragma once

// The strict reader's fast path: simdjson reads the text and the value is built from its
// document. It takes only texts that the strict reader would read to the very same value,
// number kinds included, and hands every other text back unread, so each refusal and its
// line and column still come from the strict reader alone.

#include "json/strict_reader.h"
#include "json/value.h"

#include <optional>
#include <string_view>

namespace mirrowvale::json {

// The value, or nothing when the strict reader must decide. `readable_past_end` is how many
// bytes after the text belong to the same buffer (a string's spare capacity): with at least
// kReadPadding the text is read where it lies, otherwise simdjson copies it first.
std::optional<Value> read_fast(std::string_view text, size_t readable_past_end, const RecordShape* record,
                               size_t max_nesting);

} // namespace mirrowvale::json
