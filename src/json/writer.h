#pragma once

// The one JSON writer of the program. Pretty layout: two-space indent, "key": value,
// `[]` and `{}` for empty containers, no trailing line break. Compact layout: no
// whitespace at all. Texts escape only the quotation mark, the backslash and control
// characters (everything else, `/` and non-ASCII included, is written as itself), and
// invalid UTF-8 is replaced by U+FFFD rather than refused, so writing never fails on text.

#include "json/value.h"

#include <span>
#include <string>
#include <string_view>

namespace mirrowvale::json {

enum class Layout { Compact, Pretty };

// One field of a record whose fields are written in declaration order rather than
// sorted like a generic object.
struct Field {
    std::string_view name;
    const Value* value;
};

void write_value(std::string& out, const Value& value, Layout layout, int depth = 0);
void write_record(std::string& out, std::span<const Field> fields, Layout layout, int depth = 0);
void write_string(std::string& out, std::string_view text);
// The text as a JSON string, quotes included.
std::string string_text(std::string_view text);
// Whether write_string writes this valid UTF-8 text between its quotes exactly as it is: it
// holds no quotation mark, backslash or control character.
bool writes_unchanged(std::string_view text);

std::string write_compact(const Value& value);
std::string write_pretty(const Value& value);

} // namespace mirrowvale::json
