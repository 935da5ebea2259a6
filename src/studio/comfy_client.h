#pragma once

// The HTTP exchange with the local ComfyUI server and the readiness probe. Each request
// opens its own connection, sends one fixed request text, reads the response until the
// server closes, and hands back the body's JSON value or one user-facing message.

#include "platform/result.h"
#include "json/value.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::studio {

// Where ComfyUI listens and is reached: the host and port of the add-on's configuration.
struct ComfyAddress {
    std::string host;
    std::uint16_t port = 0;
};

struct ComfyTimeouts {
    // How long one read or write may go without progress before the exchange fails.
    std::chrono::milliseconds io{std::chrono::seconds(20)};
};

// The readiness probe runs on the window's thread, so it must answer quickly.
inline constexpr std::chrono::milliseconds kImageStudioProbeTimeout{350};

// Puts into words why ComfyUI refused a request, from the JSON body of its answer; nothing
// when the body holds no reason it knows of.
using RefusalReader = std::function<std::optional<std::string>(const json::Value& body)>;

// Sends `method path` with the compact JSON text of the body (nothing when there is
// none) and returns the JSON value of a 200 answer. ComfyUI answers POST /interrupt and
// POST /queue with an empty body, which gives null for those two; any other empty answer
// is not JSON. Any other status fails, with the reason `explain` finds in its JSON body
// when it finds one, else with the body itself. A cancel of Image Studio's waits
// (image_studio_cancel.h) ends an exchange in flight at once.
Result<json::Value> image_studio_request(const ComfyAddress& address, std::string_view method,
                                         std::string_view path, const std::optional<json::Value>& body,
                                         const ComfyTimeouts& timeouts = {}, const RefusalReader& explain = {});

// Whether a TCP connection to ComfyUI's address opens within the time-out. Sends nothing
// and never fails: every failure is "no".
bool probe_image_studio_port(const ComfyAddress& address,
                             std::chrono::milliseconds timeout = kImageStudioProbeTimeout);

} // namespace mirrowvale::studio
