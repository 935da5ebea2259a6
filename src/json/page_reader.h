#pragma once

// Reads JSON text that the page sent over the bridge. Browsers write a lone UTF-16
// surrogate (a text cut in the middle of an emoji) as an escape such as "\ud83d", which
// is not valid Unicode; it reads as U+FFFD here, so one broken character can never make
// every later save fail. A key repeated within one object keeps its last value.

#include "platform/result.h"
#include "json/strict_reader.h"
#include "json/value.h"

#include <string_view>

namespace mirrowvale::json {

Result<Value> read_page_json(std::string_view text, size_t max_nesting = kMaxNesting);

} // namespace mirrowvale::json
