#pragma once

// One HTTPS GET under a fixed time budget. The server's certificate is verified against
// the system's authorities (and, for test runs only, one extra authority); redirects are
// followed only to https addresses and only so many times, so a reply can never lead the
// request onto plain HTTP or round in circles.

#include <chrono>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mirrowvale::online {

// How long a fetch may take to connect, and in all: for everything from the first
// connection to the last byte, redirects included.
struct FetchLimits {
    std::chrono::milliseconds connect{4000};
    std::chrono::milliseconds whole{7000};
};

struct FetchRequest {
    std::string url; // https:// only
    std::vector<std::pair<std::string, std::string>> headers;
    // A PEM file of one more trusted authority, beside the system's; empty for none.
    std::string extra_ca_file;
    FetchLimits limits;
    int max_redirects = 10;
};

struct FetchReply {
    int status = 0;
    std::string body;
};

// Where a fetch stopped: before it could send (a bad address, the authorities), before the
// final reply's head arrived (connection, TLS, redirects, time), or while reading its body.
enum class FetchStep { Prepare, Send, Read };

struct FetchFailure {
    FetchStep step;
    std::string message;
};

using FetchOutcome = std::variant<FetchReply, FetchFailure>;

FetchOutcome https_get(const FetchRequest& request);

} // namespace mirrowvale::online
