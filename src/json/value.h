#pragma once

// Generic JSON values. nlohmann's default object is a std::map<std::string, ...>, so
// object keys always come out in ascending byte order of their UTF-8 text, which is the
// order the library file and every free-form reply use.

#include <nlohmann/json.hpp>

#include <string>

namespace mirrowvale::json {

using Value = nlohmann::json;

// How a reader names a value it did not expect: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "map", "sequence".
std::string describe_found(const Value& value);

} // namespace mirrowvale::json
