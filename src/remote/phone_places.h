#pragma once

// The phone server's places: how many connections it keeps open, from each client address
// and in all (phone_limits.h), and which of them may be closed to make room for a newcomer
// when every place is taken. A stranger on the network can open as many connections as the
// table holds; a connection that does nothing with its place but hold it gives way, so the
// phone gets in past such a crowd, while a request that is under way is never cut for a
// stranger's sake.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirrowvale::remote {

using PlaceClock = std::chrono::steady_clock;

// A crowd is this many connections open at once; it has gone once no more than a few are
// left. Their memory went back to the allocator connection by connection, and the
// allocator would keep most of it from the system.
inline constexpr size_t kCrowd = 256;
inline constexpr size_t kFewLeft = 16;

// What a connection is doing with its place.
enum class PlaceUse {
    // Waiting for a request's line and headers, the first or the next.
    AwaitingHead,
    // Reading a request's body for its route.
    ReadingBody,
    // Reading a body only to drop it: the route takes none, or the request was refused.
    DroppingBody,
    // The request is with its route: the library view, or a wait for the desktop.
    Routing,
    // Writing an answer.
    Writing,
    // Answered and closing, dropping what the client still sends.
    WindingDown,
};

struct Place {
    PlaceUse use = PlaceUse::AwaitingHead;
    // When the connection began that use; while it writes, when its client last took any
    // of the answer.
    PlaceClock::time_point since;
};

// Whether a connection in `place` only holds its place at `now`, so it may be closed for a
// newcomer: every use but a request with its route, and an answer whose client has taken
// some of it within `unread_after`.
bool only_holds_its_place(const Place& place, PlaceClock::time_point now,
                          std::chrono::milliseconds unread_after);

// A connection in the table, as the table sees it. Called on the server's thread only.
class PlaceHolder {
  public:
    virtual ~PlaceHolder() = default;
    virtual Place place() const = 0;
    // Closes the connection at once: its place has gone to a newcomer.
    virtual void close_for_room() = 0;
    // The server stops: a connection between requests closes now, one with a request in
    // hand after its answer.
    virtual void close_if_idle() = 0;
};

class PhonePlaces {
  public:
    PhonePlaces(size_t max_connections, size_t max_client_connections,
                std::chrono::milliseconds unread_after);

    enum class Admission { Admitted, OverClientLimit, TableFull };
    // Counts a newcomer from `client` in. When every place is taken, the connection that has
    // only held its place longest is closed and its place goes to the newcomer; TableFull
    // when none only holds its place. Called on the server's thread.
    Admission admit(const std::string& client);
    // The connection an admission counted in takes its place in the table.
    void enter(const std::shared_ptr<PlaceHolder>& holder, const std::string& client);
    // A connection has ended, on whatever thread: its place is free again, unless it went to
    // a newcomer already. True when this ends a crowd: the table holds only a few
    // connections after it held many, so the memory they took can be handed back.
    bool leave(const PlaceHolder* holder);
    // The connections open now, for a stop.
    std::vector<std::shared_ptr<PlaceHolder>> everyone();

  private:
    struct Entry {
        std::weak_ptr<PlaceHolder> holder;
        std::string client;
        // False once the place went to a newcomer.
        bool counted = true;
    };
    std::shared_ptr<PlaceHolder> close_one_for_room();
    void uncount(const std::string& client);

    const size_t m_max_connections;
    const size_t m_max_client;
    const std::chrono::milliseconds m_unread_after;
    std::mutex m_mutex;
    // Places taken, in all and by client address; a place is taken from its admission until
    // its connection leaves or is closed for room.
    size_t m_taken = 0;
    std::unordered_map<std::string, size_t> m_clients;
    std::unordered_map<const PlaceHolder*, Entry> m_entries;
    // The most connections open at once since the memory was last handed back.
    size_t m_most_open = 0;
};

} // namespace mirrowvale::remote
