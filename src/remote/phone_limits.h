#pragma once

// Every bound the phone's server keeps, in one place. The server runs inside the desktop
// app, so anything a stranger on the network can make it hold (memory, connections,
// desktop dialogs) is bounded here, whoever sends it and however slowly.

#include <chrono>
#include <cstddef>

namespace mirrowvale::remote {

// A request line and header section longer than this is answered 431 and the connection
// closed. The phone sends a few hundred bytes.
inline constexpr size_t kHeaderLimit = 16 * 1024;

// The largest request body, on every route and in every framing (a declared length or
// chunks), counted as the body's own bytes; more is answered 413.
inline constexpr size_t kPhoneBodyLimit = 2'097'152;

// A posted JSON body may hold at most this many values (objects, arrays, texts, numbers,
// true, false, null); more is refused with 400 before it is parsed. The largest body the
// phone sends, a chat's story tools, holds a few hundred.
inline constexpr size_t kJsonValueLimit = 20'000;

// From the moment the server starts reading a request (the time a kept-alive connection
// sits idle included) until its line, headers and body are all in. A client that sends a
// byte now and then is cut off here, not kept forever.
inline constexpr std::chrono::milliseconds kRequestDeadline = std::chrono::seconds(10);

// Writing one answer, the whole library view included, to a phone on a slow network.
inline constexpr std::chrono::milliseconds kWriteDeadline = std::chrono::seconds(120);

// Open connections in all, and from any one client address. A connection over either
// bound is closed as soon as it is accepted.
inline constexpr size_t kConnectionLimit = 256;
inline constexpr size_t kClientConnectionLimit = 32;

// Requests that wait for the desktop page at once (pairings, chat turns, library changes,
// repeats that wait for their first); one more is refused with 503.
inline constexpr size_t kWaitingLimit = 64;

// Repeats of one request that wait together for its outcome.
inline constexpr size_t kJoinedLimit = 4;

// The phone's request ids whose outcomes the server remembers, and for how long, so a
// repeat gets the first outcome instead of being applied again.
inline constexpr size_t kRememberedRequestLimit = 256;
inline constexpr std::chrono::milliseconds kRememberedRequestAge = std::chrono::minutes(10);

} // namespace mirrowvale::remote
