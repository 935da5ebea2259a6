#pragma once

// A fast yes-or-no check of a whole text's UTF-8, many bytes at a time. The byte-by-byte
// scan in utf8.h (find_invalid_utf8) is left to say where a text that fails breaks.

#include <string_view>

namespace mirrowvale::json {

// Whether every byte belongs to a well-formed UTF-8 sequence: the same rules as
// utf8_sequence_length (no overlong forms, no UTF-16 surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

} // namespace mirrowvale::json
