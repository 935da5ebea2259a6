/*
 * Rewrites text by alternating two steps: an ASCII run is found and copied in bulk, then the one
 * sequence that stopped it is decoded and written as hex escapes. The in-place form runs the same
 * scan first and rebuilds the string only if the scan stops early.
 */
#include "json/ascii_text.h"

#include "json/utf8.h"

#include <cstdint>
#include <cstring>

namespace mirrowvale::json {

namespace {

// The top bit of each byte, which is clear only in ASCII; the mask is the same in either byte
// order.
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// The length of the ASCII run at the start of the text, eight bytes at a time: image data
// and most prose are long such runs.
size_t ascii_run(std::string_view text) {
    size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        // Copied because the text may not be aligned for a 64-bit read.
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & kHighBits)
            break;
    }
    // Finds the exact byte within the word that stopped the loop, or finishes a tail shorter than
    // eight bytes.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

void write_unit(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char escape[6] = {'\\',
                            'u',
                            kHex[(unit >> 12) & 0xF],
                            kHex[(unit >> 8) & 0xF],
                            kHex[(unit >> 4) & 0xF],
                            kHex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

// The code point of a well-formed sequence of `length` bytes.
unsigned code_point(std::string_view sequence, size_t length) {
    // Indexed by sequence length, so E2 82 AC keeps 0x2 of its lead byte and becomes 0x20AC.
    static constexpr unsigned kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    unsigned point = static_cast<unsigned char>(sequence[0]) & kLeadBits[length];
    for (size_t i = 1; i < length; ++i)
        point = (point << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    return point;
}

} // namespace

std::string escape_non_ascii(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size() + json_text.size() / 16);
    for (size_t at = 0; at < json_text.size();) {
        const size_t run = ascii_run(json_text.substr(at));
        out.append(json_text.data() + at, run);
        at += run;
        if (at == json_text.size())
            break;
        const size_t length = utf8_sequence_length(json_text.substr(at));
        if (length == 0) {
            write_unit(out, 0xFFFD);
            // Only one byte is skipped, so a valid character right after a bad byte is still
            // decoded.
            at += 1;
            continue;
        }
        const unsigned point = code_point(json_text.substr(at), length);
        if (point > 0xFFFF) {
            // U+1F600 leaves 0xF600 after the subtraction, giving d83d and then de00.
            write_unit(out, 0xD800 + ((point - 0x10000) >> 10));
            write_unit(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            write_unit(out, point);
        }
        at += length;
    }
    return out;
}

void make_ascii(std::string& json_text) {
    if (ascii_run(json_text) != json_text.size())
        json_text = escape_non_ascii(json_text);
}

} // namespace mirrowvale::json
