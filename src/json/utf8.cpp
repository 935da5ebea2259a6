/*
 * Checks, repairs, trims and locates positions in UTF-8 text. One function judges the sequence at
 * the start of a text, and the search, the replacement and the trimming all step through their
 * input by the length it returns. They handle its 0 themselves, by stopping or by moving on one
 * byte, as adding 0 would loop forever. Line positions are counted in bytes and need no decoding.
 */
#include "json/utf8.h"

namespace mirrowvale::json {

size_t utf8_sequence_length(std::string_view text) {
    if (text.empty())
        return 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII; like stray
    // continuation bytes and leads above 0xF4 they end in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 8F BF BF would be U+FFFF, which fits in three bytes.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // Must come before the later bytes are read, as they may lie past the end.
    if (text.size() < length)
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

std::optional<size_t> find_invalid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t length = utf8_sequence_length(text.substr(i));
        if (length == 0)
            return i;
        i += length;
    }
    return std::nullopt;
}

std::string replace_invalid_utf8(std::string text) {
    if (!find_invalid_utf8(text))
        return text;
    std::string clean;
    size_t i = 0;
    while (i < text.size()) {
        size_t length = utf8_sequence_length(std::string_view(text).substr(i));
        if (length == 0) {
            // One replacement per byte: a sequence cut to E2 82 becomes two of them.
            clean += kReplacementCharacter;
            i += 1;
        } else {
            clean.append(text, i, length);
            i += length;
        }
    }
    return clean;
}

namespace {

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of the well-formed sequence of `length` bytes at the start of `text`.
char32_t decode_sequence(std::string_view text, size_t length) {
    auto lead = static_cast<unsigned char>(text[0]);
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2 to 4. E2 82
    // AC gives 0x2, then 0x82, then 0x20AC.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    return c;
}

} // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
    size_t begin = 0;
    size_t end = 0; // one past the last character that is not white space
    size_t i = 0;
    bool seen_text = false;
    while (i < text.size()) {
        size_t length = utf8_sequence_length(text.substr(i));
        if (length == 0)
            length = 1;
        const bool space = is_unicode_white_space(decode_sequence(text.substr(i), length));
        if (!space) {
            if (!seen_text)
                begin = i;
            seen_text = true;
            // Moves only on text, so inner white space stays: for "  a b " begin is 2 and end is
            // 5.
            end = i + length;
        }
        i += length;
    }
    return seen_text ? text.substr(begin, end - begin) : std::string_view();
}

TextPosition position_at(std::string_view text, size_t offset) {
    if (offset > text.size())
        offset = text.size();
    TextPosition position{1, 0};
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++position.line;
            line_start = i + 1;
        }
    }
    position.column = offset - line_start;
    return position;
}

} // namespace mirrowvale::json
