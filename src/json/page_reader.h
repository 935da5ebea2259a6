#pragma once

// Reads JSON text that the page sent over the bridge. Browsers write a lone UTF-16
// surrogate (a text cut in the middle of an emoji) as an escape such as "\ud83d", which
// is not valid Unicode; it reads as U+FFFD here, so one broken character can never make
// every later save fail. A key repeated within one object keeps its last value.

#include "platform/result.h"
#include "json/strict_reader.h"
#include "json/value.h"

#include <string>
#include <string_view>

namespace mirrowvale::json {

Result<Value> read_page_json(std::string_view text, size_t max_nesting = kMaxNesting);
// The same for a text held in a string, read where it lies when the string has spare room
// after it (see read_strict_padded): a library save's text is not copied once more.
Result<Value> read_page_json(const std::string& text, size_t max_nesting = kMaxNesting);
// The same for a text that `readable_past_end` more bytes of its buffer follow (see
// read_strict_readable): a save's text in shared memory is read where it lies.
Result<Value> read_page_json_in_place(std::string_view text, size_t readable_past_end,
                                      size_t max_nesting = kMaxNesting);
inline Result<Value> read_page_json(const char* text, size_t max_nesting = kMaxNesting) {
    return read_page_json(std::string_view(text), max_nesting);
}

} // namespace mirrowvale::json
