#pragma once

// Every bound the phone's server keeps, in one place. The server runs inside the desktop
// app, so anything a stranger on the network can make it hold (memory, connections,
// desktop dialogs) is bounded here, whoever sends it and however slowly.

#include <chrono>
#include <cstddef>
#include <optional>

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

// Writing all of one connection's answers, whether its client asks for them one at a time
// or sends its requests all at once (pipelined): the time they take to go out adds up
// against this, once for the connection. The phone's answers, the whole library view
// included, take a small part of it on a slow network; a client that keeps asking for
// answers it reads slowly is closed once the time is used up.
inline constexpr std::chrono::milliseconds kWriteDeadline = std::chrono::seconds(120);

// The slowest a client may take its answers: within each kReadingWindow of writing, at
// least kMinReadingSpeed bytes a second of it (or the rest of the answer, when less is
// left); a client that takes less is closed. A phone on a poor Wi-Fi takes a hundred times
// that.
inline constexpr size_t kMinReadingSpeed = 2 * 1024;
inline constexpr std::chrono::milliseconds kReadingWindow = std::chrono::seconds(10);

// Open connections in all, and from any one client address. A connection over the bound
// of its address is closed as soon as it is accepted. When all connections are taken, a
// connection that only holds its place is closed to make room for the newcomer, the one
// that has held it so longest first: one waiting for its request's line and headers, for a
// body that does not come, or dropping a body that was refused; one winding down after its
// answer; one whose client has taken none of its answer for kUnreadAfter. A connection
// whose request is with its route (a wait for the desktop included), or whose answer its
// client takes, keeps its place; with none to close the newcomer is closed instead
// (phone_places.h).
inline constexpr size_t kClientConnectionLimit = 32;
inline constexpr std::chrono::milliseconds kUnreadAfter = std::chrono::seconds(1);

// However many descriptors the process may hold, the server keeps at most this many
// connections, so the memory they can take stays bounded (a few KiB each; the fixed answers
// they send are shared, not copied).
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

// The bounds one start of the server keeps: those above, which tests lower to reach them.
struct PhoneBounds {
    size_t max_waiting_requests = kWaitingLimit;
    // Empty: sized from the descriptors the process may hold when the server starts
    // (connection_limit_for).
    std::optional<size_t> max_connections;
    size_t max_client_connections = kClientConnectionLimit;
    std::chrono::milliseconds request_deadline = kRequestDeadline;
    std::chrono::milliseconds write_deadline = kWriteDeadline;
    size_t min_reading_speed = kMinReadingSpeed;
    std::chrono::milliseconds reading_window = kReadingWindow;
    size_t body_budget = kBodyBudget;
};

} // namespace mirrowvale::remote
