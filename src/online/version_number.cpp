/*
 * Turns dotted version text into a list of numbers and compares two such lists. Parsing trims the
 * text, drops leading v letters and any suffix, then reads it part by part. The comparison parses
 * both sides first and stops at the first failure.
 */
#include "online/version_number.h"

#include "json/utf8.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace mirrowvale::online {

namespace {

constexpr size_t kMinimumParts = 3;

std::optional<std::uint64_t> read_part(std::string_view piece) {
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    // Digits alone can still fail: 18446744073709551616 is one past the 64-bit range and is
    // refused, not wrapped.
    if (error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return number;
}

} // namespace

Result<VersionNumber> parse_version_number(std::string_view text) {
    // The message quotes what the server sent, untouched, so a user reporting it names
    // exactly the text that failed.
    const Error invalid{"Mirrowvale received an invalid version number: " + std::string(text)};
    std::string_view rest = json::trim_unicode_white_space(text);
    while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V'))
        rest.remove_prefix(1);
    if (rest.empty())
        return Error{"Mirrowvale received an empty version number."};
    // Cut before splitting, so "1.4.0-beta.2" becomes "1.4.0" and the suffix's own full stop never
    // starts a part.
    rest = rest.substr(0, rest.find_first_of("+-"));

    VersionNumber parts;
    while (true) {
        const size_t dot = rest.find('.');
        auto part = read_part(rest.substr(0, dot));
        if (!part)
            return invalid;
        parts.push_back(*part);
        if (dot == std::string_view::npos)
            break;
        // For "1.2." this leaves an empty rest, so the next round refuses the text.
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() < kMinimumParts)
        parts.resize(kMinimumParts, 0);
    return parts;
}

Result<bool> is_newer_version(std::string_view a, std::string_view b) {
    auto newer = TRY(parse_version_number(a));
    auto older = TRY(parse_version_number(b));
    const size_t length = std::max(newer.size(), older.size());
    newer.resize(length, 0);
    older.resize(length, 0);
    return newer > older;
}

} // namespace mirrowvale::online
