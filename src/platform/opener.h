#pragma once

// Opens an address with the system's default handler. Only "mailto:", "tel:", "http:"
// and "https:" addresses are opened; local files and every other scheme are refused, so
// the page can never start a program through it.

#include "platform/result.h"

#include <string_view>

namespace mirrowvale::platform {

// Nothing, or the refusal of an address that may not be opened.
Result<void> check_openable_url(std::string_view url);
Result<void> open_url(std::string_view url);

} // namespace mirrowvale::platform
