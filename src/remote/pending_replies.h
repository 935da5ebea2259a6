#pragma once

// A rendezvous between a phone request that waits for the desktop page and the command
// with which the page answers it: the request opens an entry under its id with what to do
// with the answer; the page's answer takes the entry out and hands the answer over. No
// thread waits: the time-out is a timer that ends the entry unanswered.
//
// Before it applies anything, the page claims the entry. A claimed entry no longer times
// out, so a change the page has begun always reaches the phone with its real outcome, and
// an entry that timed out can no longer be claimed, so nothing is applied for a phone that
// was already told it failed. Each lock is held for one step, never while an answer is
// handed over.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace mirrowvale::remote {

template <typename Outcome> class PendingReplies {
  public:
    // Receives the page's answer, or nothing when the request ended unanswered.
    using Deliver = std::function<void(std::optional<Outcome>)>;

    // An id already there has its older entry ended as unanswered.
    void open(const std::string& id, Deliver deliver) {
        std::optional<Deliver> older;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_entries.find(id);
            if (found != m_entries.end())
                older = std::move(found->second.deliver);
            m_entries.insert_or_assign(id, Entry{std::move(deliver), false});
        }
        if (older)
            (*older)(std::nullopt);
    }

    // False when no request waits under `id` (never opened, answered, timed out) or it
    // was claimed already.
    bool claim(const std::string& id) {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(id);
        if (found == m_entries.end() || found->second.claimed)
            return false;
        found->second.claimed = true;
        return true;
    }

    // Hands the page's answer to the request under `id`, claimed or not; false when none
    // waits.
    bool answer(const std::string& id, Outcome outcome) {
        auto deliver = take(id, /*claimed_too=*/true);
        if (!deliver)
            return false;
        (*deliver)(std::move(outcome));
        return true;
    }

    // Takes an unclaimed entry out without answering it (its time-out, or an event that
    // could not be raised); the caller decides what the phone hears.
    std::optional<Deliver> withdraw(const std::string& id) { return take(id, /*claimed_too=*/false); }

    bool is_waiting(const std::string& id) {
        std::lock_guard lock(m_mutex);
        return m_entries.contains(id);
    }

    size_t waiting_count() {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

  private:
    struct Entry {
        Deliver deliver;
        bool claimed;
    };

    std::optional<Deliver> take(const std::string& id, bool claimed_too) {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(id);
        if (found == m_entries.end() || (found->second.claimed && !claimed_too))
            return std::nullopt;
        auto deliver = std::move(found->second.deliver);
        m_entries.erase(found);
        return deliver;
    }

    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace mirrowvale::remote
