#pragma once

// An HTTP status as people read it in a message: "404 Not Found". The phrase is the
// standard one for the code, never the one the server chose to send.

#include <string>

namespace mirrowvale::platform {

// The code, a space and its standard reason phrase, or "<unknown status code>" for a code
// without one.
std::string describe_http_status(int status);

} // namespace mirrowvale::platform
