#include "remote/phone_places.h"

#include <algorithm>

namespace mirrowvale::remote {

bool only_holds_its_place(const Place& place, PlaceClock::time_point now,
                          std::chrono::milliseconds unread_after) {
    switch (place.use) {
    case PlaceUse::Routing:
        return false;
    case PlaceUse::Writing:
        return now - place.since >= unread_after;
    case PlaceUse::AwaitingHead:
    case PlaceUse::ReadingBody:
    case PlaceUse::DroppingBody:
    case PlaceUse::WindingDown:
        return true;
    }
    return false;
}

PhonePlaces::PhonePlaces(size_t max_connections, size_t max_client_connections,
                         std::chrono::milliseconds unread_after)
    : m_max_connections(max_connections), m_max_client(max_client_connections), m_unread_after(unread_after) {
}

PhonePlaces::Admission PhonePlaces::admit(const std::string& client) {
    std::shared_ptr<PlaceHolder> closed;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_clients.find(client); found != m_clients.end() && found->second >= m_max_client)
            return Admission::OverClientLimit;
        if (m_taken >= m_max_connections) {
            closed = close_one_for_room();
            if (!closed)
                return Admission::TableFull;
        }
        ++m_taken;
        ++m_clients[client];
    }
    // Closed outside the lock, and dropped here: its last handlers, and with them its
    // leaving the table, come later on this thread.
    if (closed)
        closed->close_for_room();
    return Admission::Admitted;
}

void PhonePlaces::enter(const std::shared_ptr<PlaceHolder>& holder, const std::string& client) {
    std::lock_guard lock(m_mutex);
    m_entries.insert_or_assign(holder.get(), Entry{holder, client, true});
    m_most_open = std::max(m_most_open, m_entries.size());
}

bool PhonePlaces::leave(const PlaceHolder* holder) {
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(holder);
    if (found == m_entries.end())
        return false;
    if (found->second.counted)
        uncount(found->second.client);
    m_entries.erase(found);
    if (m_most_open < kCrowd || m_entries.size() > kFewLeft)
        return false;
    m_most_open = m_entries.size();
    return true;
}

std::vector<std::shared_ptr<PlaceHolder>> PhonePlaces::everyone() {
    std::vector<std::shared_ptr<PlaceHolder>> open;
    std::lock_guard lock(m_mutex);
    for (auto& [raw, entry] : m_entries)
        if (auto holder = entry.holder.lock())
            open.push_back(std::move(holder));
    return open;
}

// The table's lock is held. A connection that is ending is passed over: its place comes
// free by itself.
std::shared_ptr<PlaceHolder> PhonePlaces::close_one_for_room() {
    const auto now = PlaceClock::now();
    Entry* oldest = nullptr;
    PlaceClock::time_point oldest_since;
    for (auto& [raw, entry] : m_entries) {
        if (!entry.counted || entry.holder.expired())
            continue;
        // The holder leaves the table before any of its members goes, and that takes this
        // lock, so reading its place through the raw pointer is safe here.
        const Place place = raw->place();
        if (only_holds_its_place(place, now, m_unread_after) && (!oldest || place.since < oldest_since)) {
            oldest = &entry;
            oldest_since = place.since;
        }
    }
    if (!oldest)
        return nullptr;
    auto holder = oldest->holder.lock();
    if (!holder)
        return nullptr;
    oldest->counted = false;
    uncount(oldest->client);
    return holder;
}

void PhonePlaces::uncount(const std::string& client) {
    --m_taken;
    if (auto found = m_clients.find(client); found != m_clients.end() && --found->second == 0)
        m_clients.erase(found);
}

} // namespace mirrowvale::remote
