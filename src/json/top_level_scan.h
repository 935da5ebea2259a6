#pragma once

// Reads the plain members (text, numbers, true, false and null) of the object at the top
// of a JSON text without reading its nested values, which it steps over by matching their
// brackets. It stops where the text breaks and keeps what it found before, so a message
// that cannot be read whole (nested past the reader's limit, or broken somewhere inside)
// still tells whose it is and which call it belongs to.

#include "json/value.h"

#include <string_view>

namespace mirrowvale::json {

// Always an object: the plain members found, each key with its last plain value. A key
// whose last value is nested is left out, as is everything after the point where the
// text stops being a well-formed object.
Value scan_top_level_scalars(std::string_view text);

} // namespace mirrowvale::json
