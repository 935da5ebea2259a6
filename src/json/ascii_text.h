#pragma once

// JSON text in ASCII alone: every character beyond ASCII, which in JSON text stands only
// inside strings, is written as its \u escape (two, a surrogate pair, beyond U+FFFF). The
// value it holds is the same. WebKit makes a page's string of one byte per character, with
// one plain copy, only from UTF-8 that is ASCII throughout; from any other UTF-8 it builds
// two bytes per character through a second buffer, which for the library's hundred
// megabytes costs more than the whole move between the processes.

#include <string>
#include <string_view>

namespace mirrowvale::json {

// The text must be JSON text; a byte that begins no well-formed UTF-8 sequence is written
// as \ufffd, as the writer writes such a byte as U+FFFD.
std::string escape_non_ascii(std::string_view json_text);

// The same in place: a text in ASCII already is left as it is, without a copy.
void make_ascii(std::string& json_text);

} // namespace mirrowvale::json
