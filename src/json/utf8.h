#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::json {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0 when it
// is not one (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
size_t utf8_sequence_length(std::string_view text);

// Offset of the first byte that does not start a well-formed UTF-8 sequence.
std::optional<size_t> find_invalid_utf8(std::string_view text);

// The text with U+FFFD in place of every byte that begins no well-formed sequence, so
// that output of another program can be shown and written as JSON.
std::string replace_invalid_utf8(std::string text);

// The text without Unicode white space at either end (tabs, line breaks, blanks, no-break
// and other Unicode spaces). The text must be valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view text);

// Line (from 1) and column (bytes in that line up to and including the offset's byte,
// so the column of the first byte is 1; 0 at the very start of a line) of a byte offset.
struct TextPosition {
    size_t line;
    size_t column;
};
TextPosition position_at(std::string_view text, size_t offset);

} // namespace mirrowvale::json
