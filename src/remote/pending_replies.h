#pragma once

// A rendezvous between a phone request that waits for the desktop page and the command
// with which the page answers it: the request opens an entry under its id with what to do
// with the answer; the page's answer takes the entry out and hands the answer over. No
// thread waits: the time-out is a timer that ends the entry unanswered.
//
// Before it applies anything, the page claims the entry, so an entry that ended can no
// longer be claimed and nothing is applied for a phone that was already told it failed.
// A claimed entry still ends at its time limit, and at once when the page that claimed it
// goes away; its end then says it was claimed, since the page may have applied it. A claim
// that arrives after its page has gone is refused and ends its entry at once. Each lock is
// held for one step, never while an answer is handed over.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirrowvale::remote {

template <typename Outcome> class PendingReplies {
  public:
    // Receives the page's answer, or nothing when the request ended unanswered, and
    // whether the page had claimed it by then.
    using Deliver = std::function<void(std::optional<Outcome>, bool claimed)>;

    // An id already there has its older entry ended as unanswered.
    void open(const std::string& id, Deliver deliver) {
        std::optional<Entry> older;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_entries.find(id);
            if (found != m_entries.end())
                older = std::move(found->second);
            m_entries.insert_or_assign(id, Entry{std::move(deliver), false});
        }
        if (older)
            older->deliver(std::nullopt, older->claimed);
    }

    // False when no request waits under `id` (never opened, answered, timed out) or it
    // was claimed already. Between a page's going and the next page's being ready, a claim
    // can only come from the page that went, sent before it went and read after: it is
    // refused, and its request ends unanswered at once, since that page applies nothing now.
    bool claim(const std::string& id) {
        std::optional<Entry> refused;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_entries.find(id);
            if (found == m_entries.end() || found->second.claimed)
                return false;
            if (m_page_ready) {
                found->second.claimed = true;
                return true;
            }
            refused = std::move(found->second);
            m_entries.erase(found);
        }
        refused->deliver(std::nullopt, false);
        return false;
    }

    // Hands the page's answer to the request under `id`, claimed or not; false when none
    // waits.
    bool answer(const std::string& id, Outcome outcome) {
        auto entry = take(id, /*claimed_too=*/true);
        if (!entry)
            return false;
        entry->deliver(std::move(outcome), entry->claimed);
        return true;
    }

    // Takes an unclaimed entry out without answering it (an event that could not be
    // raised); the caller decides what the phone hears.
    std::optional<Deliver> withdraw(const std::string& id) {
        auto entry = take(id, /*claimed_too=*/false);
        if (!entry)
            return std::nullopt;
        return std::move(entry->deliver);
    }

    // The request's time limit: ends it unanswered, claimed or not; false when it had
    // ended already.
    bool time_out(const std::string& id) {
        auto entry = take(id, /*claimed_too=*/true);
        if (!entry)
            return false;
        entry->deliver(std::nullopt, entry->claimed);
        return true;
    }

    // The page that claimed requests went away (a reload, a crash, a close): nothing will
    // answer them, so they end unanswered now. Unclaimed ones wait on, for the next page.
    size_t page_gone() {
        std::vector<Entry> ended;
        {
            std::lock_guard lock(m_mutex);
            m_page_ready = false;
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                if (it->second.claimed) {
                    ended.push_back(std::move(it->second));
                    it = m_entries.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& entry : ended)
            entry.deliver(std::nullopt, true);
        return ended.size();
    }

    // The next page is ready: the claims that come now are its own.
    void page_ready() {
        std::lock_guard lock(m_mutex);
        m_page_ready = true;
    }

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

    std::optional<Entry> take(const std::string& id, bool claimed_too) {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(id);
        if (found == m_entries.end() || (found->second.claimed && !claimed_too))
            return std::nullopt;
        Entry entry = std::move(found->second);
        m_entries.erase(found);
        return entry;
    }

    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    // False from a page's going until the next page is ready.
    bool m_page_ready = true;
};

} // namespace mirrowvale::remote
