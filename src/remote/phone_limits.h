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

// Open connections in all, and from any one client address. A connection over the bound
// of its address is closed as soon as it is accepted. When all connections are taken, the
// one that has waited longest for its request's line and headers is closed to make room
// (a stranger dripping a header section makes way for the phone); a connection whose
// request has arrived, or whose answer is going out, is never closed for this, and with
// none to close the newcomer is.
inline constexpr size_t kClientConnectionLimit = 32;

// However many descriptors the process may hold, the server keeps at most this many
// connections, so the memory they can take stays bounded (a few KiB each while they read a
// request line and headers).
inline constexpr size_t kConnectionCeiling = 4096;

// Each connection holds one descriptor. Half of the process's descriptors stay for the
// rest of the app (the library's files, the engine, WebKit's processes and channels).
constexpr size_t connection_limit_for(size_t descriptor_limit) {
    return descriptor_limit / 2 < kConnectionCeiling ? descriptor_limit / 2 : kConnectionCeiling;
}

// The request bodies held in memory at once, counted from the length each declares (the
// body limit for one sent in chunks) from before it is read until the route is done with
// it. A body that does not fit is answered 503 without being read. Sixteen of the largest
// bodies fit; the phone sends one at a time, of a few KiB.
inline constexpr size_t kBodyBudget = 32 * 1024 * 1024;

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
