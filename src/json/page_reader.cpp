/*
 * Mends escapes of unpaired UTF-16 surrogates in the raw text, then leaves the parsing to the
 * strict reader with no record to check against. The other entry points meet in
 * read_page_json_in_place, which scans first: a text without such escapes goes on as the caller's
 * own bytes, a mended one as a new string. The replacement is as long as the escape it replaces,
 * so an error's line and column still fit the page's text.
 */
#include "json/page_reader.h"

#include <optional>
#include <string>

namespace mirrowvale::json {

namespace {

std::optional<unsigned> hex_escape_at(std::string_view text, size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    unsigned code = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        code = code * 16 + digit;
    }
    return code;
}

bool is_high_surrogate(unsigned code) {
    return code >= 0xD800 && code <= 0xDBFF;
}
bool is_low_surrogate(unsigned code) {
    return code >= 0xDC00 && code <= 0xDFFF;
}

// Every backslash of valid JSON sits inside a string, so escapes can be found without
// tracking where strings begin and end. Returns the repaired text, or nothing when the
// text has no lone surrogate.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text) {
    std::optional<std::string> repaired;
    size_t copied = 0;
    size_t i = text.find('\\');
    while (i != std::string_view::npos && i < text.size()) {
        auto code = hex_escape_at(text, i);
        size_t next = i + 2;
        if (code) {
            next = i + 6;
            bool lone = is_low_surrogate(*code);
            if (is_high_surrogate(*code)) {
                auto following = hex_escape_at(text, i + 6);
                if (following && is_low_surrogate(*following))
                    next = i + 12;
                else
                    lone = true;
            }
            if (lone) {
                if (!repaired)
                    repaired.emplace();
                repaired->append(text.substr(copied, i - copied));
                repaired->append("\\ufffd");
                copied = i + 6;
            }
        }
        i = text.find('\\', next);
    }
    if (repaired)
        repaired->append(text.substr(copied));
    return repaired;
}

} // namespace

Result<Value> read_page_json(std::string_view text, size_t max_nesting) {
    return read_page_json_in_place(text, 0, max_nesting);
}

Result<Value> read_page_json(const std::string& text, size_t max_nesting) {
    return read_page_json_in_place(text, text.capacity() - text.size(), max_nesting);
}

Result<Value> read_page_json_in_place(std::string_view text, size_t readable_past_end, size_t max_nesting) {
    if (auto repaired = replace_lone_surrogate_escapes(text))
        return read_strict_padded(*repaired, nullptr, max_nesting);
    return read_strict_readable(text, readable_past_end, nullptr, max_nesting);
}

} // namespace mirrowvale::json
