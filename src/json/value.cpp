/*
 * Picks a phrase by the value's stored type; numbers and strings are spelled by write_compact,
 * while containers are only named, whatever their size.
 */
#include "json/value.h"

#include "json/writer.h"

namespace mirrowvale::json {

std::string describe_found(const Value& value) {
    switch (value.type()) {
    case Value::value_t::null:
        return "null";
    case Value::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
        return "integer `" + write_compact(value) + "`";
    case Value::value_t::number_float:
        // A whole number stored as floating point still shows its fraction, as in `2.0`.
        return "floating point `" + write_compact(value) + "`";
    case Value::value_t::string:
        // The quotation marks come from write_compact.
        return "string " + write_compact(value);
    case Value::value_t::object:
        return "map";
    case Value::value_t::array:
        return "sequence";
    default:
        return "a value";
    }
}

} // namespace mirrowvale::json
