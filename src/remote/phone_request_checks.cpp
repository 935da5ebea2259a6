/*
 * Judges a request's target, Host and Content-Type, and sizes up its JSON, from the text alone.
 * Nothing here keeps state, so the checks can run in any order. The route that route_for_path
 * finds is what allowed_methods takes, and that asks is_read_route, so the split between GET and
 * POST is made in one place.
 */
#include "remote/phone_request_checks.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace mirrowvale::remote {

namespace {

struct RouteRow {
    std::string_view path;
    PhoneRoute route;
};

constexpr std::array<RouteRow, 6> kRoutes{{
    {"/", PhoneRoute::Page},
    {"/mirrowvale-logo.png", PhoneRoute::Logo},
    {"/api/pair", PhoneRoute::Pair},
    {"/api/library", PhoneRoute::Library},
    {"/api/message", PhoneRoute::Message},
    {"/api/mutate", PhoneRoute::Mutate},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool is_token(std::string_view text) {
    constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](unsigned char c) {
        return c > 0x20 && c < 0x7F && kSeparators.find(static_cast<char>(c)) == std::string_view::npos;
    });
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::optional<PhoneRoute> route_for_path(std::string_view target) {
    // Without a '?' the whole target is kept. The match is exact: "/api/pair?x=1" reaches Pair,
    // "/api/pair/" reaches nothing.
    const auto path = target.substr(0, target.find('?'));
    const auto row = std::ranges::find(kRoutes, path, &RouteRow::path);
    if (row == kRoutes.end())
        return std::nullopt;
    return row->route;
}

// A route not named here counts as POST, so a new read route must be added.
bool is_read_route(PhoneRoute route) {
    return route == PhoneRoute::Page || route == PhoneRoute::Logo || route == PhoneRoute::Library;
}

std::string_view allowed_methods(PhoneRoute route) {
    return is_read_route(route) ? "GET, HEAD" : "POST";
}

bool is_own_host(std::string_view host, std::string_view local_address, int port) {
    const std::string suffix = ":" + std::to_string(port);
    // The port must be written out: with port 8080, "LocalHost:8080" leaves "localhost", while a
    // bare "localhost" is refused.
    if (!host.ends_with(suffix))
        return false;
    const std::string name = lower(host.substr(0, host.size() - suffix.size()));
    return name == "localhost" || name == "127.0.0.1" || name == "[::1]" || name == local_address;
}

bool is_json_media_type(std::string_view content_type) {
    const auto essence = trimmed(content_type.substr(0, content_type.find(';')));
    const auto slash = essence.find('/');
    if (slash == std::string_view::npos)
        return false;
    const auto type = essence.substr(0, slash);
    const auto subtype = essence.substr(slash + 1);
    if (!is_token(type) || !is_token(subtype) || lower(type) != "application")
        return false;
    const auto sub = lower(subtype);
    // The size test wants something before the suffix: "ld+json" passes, "+json" alone does not.
    return sub == "json" || (sub.size() > 5 && sub.ends_with("+json"));
}

size_t count_json_values(std::string_view text) {
    // Starts at one for a lone number or literal, or for an array's or object's first element.
    // {"a":1,"b":[2]} gives 1 plus two brackets, two texts and one comma, 6; an empty array gives
    // 2 for one value.
    size_t count = 1;
    bool in_text = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_text) {
            // Only the character right after a backslash is skipped, so an escaped quote does not
            // end the text.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_text = false;
            continue;
        }
        if (c == '"') {
            in_text = true;
            ++count;
        } else if (c == '{' || c == '[' || c == ',') {
            ++count;
        }
    }
    return count;
}

} // namespace mirrowvale::remote
