#pragma once

// The checks the server makes on a request before any route body runs, as plain
// functions over texts: which route a path and method reach, whether the Host header
// names this server, whether a Content-Type is JSON, and how many values a JSON text
// would make at most.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::remote {

enum class PhoneRoute { Page, Logo, Pair, Library, Message, Mutate };

// The route a path reaches (the query plays no part), if any.
std::optional<PhoneRoute> route_for_path(std::string_view target);
// Whether the route is asked with GET (and HEAD) rather than POST.
bool is_read_route(PhoneRoute route);
// The methods a route takes, for the 405's Allow header.
std::string_view allowed_methods(PhoneRoute route);

// A Host header that names this server: the address the phone connected to, or the
// loopback by name or number, each with the server's port. Anything else is a page of
// another site that a browser was made to send here (DNS rebinding).
bool is_own_host(std::string_view host, std::string_view local_address, int port);

// "application/json" or "application/<anything>+json", in any letter case, with or
// without parameters such as a charset.
bool is_json_media_type(std::string_view content_type);

// An upper bound of the values a JSON text holds, found in one pass without parsing:
// every object, array and text (keys included) counts, and every comma starts another.
size_t count_json_values(std::string_view text);

} // namespace mirrowvale::remote
