#pragma once

#include <chrono>
#include <cstdint>

namespace mirrowvale::platform {

// Whether something accepts a TCP connection on 127.0.0.1:port within the timeout; a
// refused or timed-out attempt is "no". The connection is closed at once.
bool loopback_port_answers(std::uint16_t port, std::chrono::milliseconds timeout);

} // namespace mirrowvale::platform
