#pragma once

// Opens an address with the system's default handler. Only "mailto:", "tel:", "http:"
// and "https:" addresses are opened; local files and every other scheme are refused, so
// the page can never start a program through it.

#include "platform/result.h"

#include <string_view>

namespace mirrowvale::platform {

// Nothing, or the refusal of an address that may not be opened.
Result<void> check_openable_url(std::string_view url);

// Hands the address to the system's default handler. A failure is its cause alone (the
// refusal of the scheme, or why the system could not open it), for a caller that says in
// its own sentence what it was opening. The calling thread waits a few seconds at most,
// however long the system takes.
Result<void> launch_url(std::string_view url);

// launch_url with a failure that names the address: "Mirrowvale could not open <url>:
// <cause>", which for a refused address is check_openable_url's sentence.
Result<void> open_url(std::string_view url);

} // namespace mirrowvale::platform
