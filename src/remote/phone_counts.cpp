/*
 * Checks and changes the counters under one mutex, so two threads cannot both take the last place;
 * each success must be paired with one later release.
 */
#include "remote/phone_counts.h"

namespace mirrowvale::remote {

PhoneCounts::Admission PhoneCounts::try_connect(const std::string& client) {
    std::lock_guard lock(m_mutex);
    auto& mine = m_clients[client];
    if (mine >= m_max_client || m_connections >= m_max_connections) {
        // Read before the erase, which leaves `mine` dangling.
        const bool client_full = mine >= m_max_client;
        // The lookup inserted a zero entry for a new address; a refusal must not leave it behind.
        if (mine == 0)
            m_clients.erase(client);
        return client_full ? Admission::OverClientLimit : Admission::TableFull;
    }
    ++mine;
    ++m_connections;
    return Admission::Admitted;
}

// Needs the same string that was admitted: the counts are unsigned and would wrap below zero.
void PhoneCounts::disconnect(const std::string& client) {
    std::lock_guard lock(m_mutex);
    --m_connections;
    if (--m_clients[client] == 0)
        m_clients.erase(client);
}

bool PhoneCounts::try_wait() {
    std::lock_guard lock(m_mutex);
    if (m_waiting >= m_max_waiting)
        return false;
    ++m_waiting;
    return true;
}

void PhoneCounts::end_wait() {
    std::lock_guard lock(m_mutex);
    --m_waiting;
}

} // namespace mirrowvale::remote
