/*
 * Hands the whole text to simdjson's UTF-8 validator in one call.
 */
#include "json/valid_utf8.h"

#include <simdjson.h>

namespace mirrowvale::json {

bool is_valid_utf8(std::string_view text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

} // namespace mirrowvale::json
