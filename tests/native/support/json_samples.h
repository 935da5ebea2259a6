#pragma once

// Texts and shapes the JSON readers' tests share.

#include "json/strict_reader.h"

#include <array>
#include <cstddef>
#include <string>

namespace mirrowvale::testing {

// `depth` arrays, each inside the one before.
inline std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// A record with a list and a field of any kind.
inline const std::array<json::FieldShape, 2> kPairFields{
    {{"items", json::FieldKind::Sequence}, {"extra", json::FieldKind::Any}}};
inline const json::RecordShape kPair{"Pair", kPairFields};

} // namespace mirrowvale::testing
