/*
 * Keeps a locked map from id to arrival time: hold() adds an entry, and the Hold it returns takes
 * that entry out when reset, destroyed or assigned over.
 */
#include "shell/pending_saves.h"

#include <cstdio>
#include <utility>

namespace mirrowvale::shell {

PendingSaves::Hold::Hold(Hold&& other) noexcept
    : m_saves(std::move(other.m_saves)), m_id(std::exchange(other.m_id, 0)) {}

PendingSaves::Hold& PendingSaves::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // The save held until now is let go first, or its entry would stay pending for good.
        reset();
        m_saves = std::move(other.m_saves);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void PendingSaves::Hold::reset() {
    // Emptying m_saves first makes a second reset() do nothing, while the local pointer keeps the
    // PendingSaves alive until let_go() has returned.
    if (auto saves = std::exchange(m_saves, nullptr))
        saves->let_go(m_id);
}

PendingSaves::Hold PendingSaves::hold(Clock::time_point now) {
    std::lock_guard lock(m_lock);
    // Ids rise from 1, so the map's order is the order of arrival that describe() lists.
    const uint64_t id = ++m_last_id;
    m_pending.emplace(id, now);
    return Hold(shared_from_this(), id);
}

bool PendingSaves::empty() const {
    std::lock_guard lock(m_lock);
    return m_pending.empty();
}

std::vector<std::string> PendingSaves::describe(Clock::time_point now) const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> lines;
    for (const auto& [id, received] : m_pending) {
        const double seconds = std::chrono::duration<double>(now - received).count();
        char line[80];
        std::snprintf(line, sizeof line, "a library save received %.1f s before", seconds);
        lines.emplace_back(line);
    }
    return lines;
}

void PendingSaves::let_go(uint64_t id) {
    std::lock_guard lock(m_lock);
    m_pending.erase(id);
}

} // namespace mirrowvale::shell
