/*
 * Turns the page's `accept` list into a chooser filter and checks it against the MIME types WebKit
 * gives. read_reported_accept() takes the list out of the page's JSON, accept_filter() sorts its
 * entries into patterns and MIME types, and agrees_with() compares the MIME types alone. No state
 * is kept between calls.
 */
#include "shell/file_chooser_filter.h"

#include "json/strict_reader.h"
#include "json/utf8.h"

#include <algorithm>
#include <cctype>

namespace mirrowvale::shell {

namespace {

// "*.json" that matches "A.JSON" too: glob patterns are case-sensitive on Linux, file
// names written on other systems often are not.
std::string caseless_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        // std::isalpha is undefined for a negative char, which a byte of a non-ASCII name can be.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // Glob characters of the list are matched as themselves.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// A lone "." is too short to count, and an entry with a slash is left to is_mime_type().
bool is_extension(std::string_view entry) {
    return entry.size() > 1 && entry[0] == '.' && entry.find('/') == std::string_view::npos;
}

bool is_mime_type(std::string_view entry) {
    const auto slash = entry.find('/');
    return slash != std::string_view::npos && slash > 0 && slash + 1 < entry.size() &&
           entry.find('/', slash + 1) == std::string_view::npos;
}

} // namespace

std::optional<ChooserFilter> accept_filter(std::string_view accept) {
    ChooserFilter filter;
    std::vector<std::string> shown;
    size_t start = 0;
    while (start <= accept.size()) {
        const size_t comma = std::min(accept.find(',', start), accept.size());
        const std::string entry(json::trim_unicode_white_space(accept.substr(start, comma - start)));
        // Without a further comma, `comma` is the size, so this step ends the loop:
        // ".json,image/png" has 15 characters, and start goes 0, 6, 16.
        start = comma + 1;
        if (is_extension(entry)) {
            // The entry's own dot is dropped because caseless_pattern() begins with "*.".
            filter.patterns.push_back(caseless_pattern(std::string_view(entry).substr(1)));
            shown.push_back("*" + entry);
        } else if (is_mime_type(entry)) {
            filter.mime_types.push_back(entry);
        }
    }
    if (filter.patterns.empty() && filter.mime_types.empty())
        return std::nullopt;
    // The name lists all the filter lets through: the extensions, then the MIME types.
    std::string names;
    for (const auto& item : shown)
        names += (names.empty() ? "" : ", ") + item;
    for (const auto& type : filter.mime_types)
        names += (names.empty() ? "" : ", ") + type;
    filter.name = "Supported files (" + names + ")";
    return filter;
}

std::optional<std::string> read_reported_accept(std::string_view json_text) {
    auto value = json::read_strict(json_text);
    if (!value || !value->is_object())
        return std::nullopt;
    auto accept = value->find("accept");
    if (accept == value->end() || !accept->is_string())
        return std::nullopt;
    return accept->get<std::string>();
}

bool agrees_with(const ChooserFilter& reported, const std::vector<std::string>& webkit_mime_types) {
    auto lowered = [](std::vector<std::string> types) {
        for (auto& type : types)
            std::transform(type.begin(), type.end(), type.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Sorting and removing repeats makes the lists compare as sets, so two empty ones agree,
        // as when the page lists extensions only.
        std::sort(types.begin(), types.end());
        types.erase(std::unique(types.begin(), types.end()), types.end());
        return types;
    };
    return lowered(reported.mime_types) == lowered(webkit_mime_types);
}

} // namespace mirrowvale::shell
