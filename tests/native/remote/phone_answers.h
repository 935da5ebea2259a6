#pragma once

// Answers of the phone server that tests of several routes expect word for word.

#include <string_view>

namespace mirrowvale::testing {

inline constexpr std::string_view kNotPaired =
    R"({"error":"This Mirrowvale companion is not paired with the desktop app."})";
inline constexpr std::string_view kTooLong = "Failed to buffer the request body: length limit exceeded";

} // namespace mirrowvale::testing
