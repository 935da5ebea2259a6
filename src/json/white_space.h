#pragma once

namespace mirrowvale::json {

// JSON's white space: space, tab, line feed and carriage return, and nothing else.
constexpr bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace mirrowvale::json
