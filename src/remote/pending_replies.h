#pragma once

// A rendezvous between a phone request that waits for the desktop page and the command
// with which the page answers it: the request opens an entry under its id and waits; the
// page's answer takes the entry out and sends. Each lock is held for one insert or one
// removal, never across a wait or a send.

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace mirrowvale::remote {

template <typename Outcome> class PendingReplies {
  public:
    // The waiting side of one entry. Whatever way the request leaves (an answer, the
    // time-out, an exception, a connection dropped while it waited), destroying the waiter
    // removes its entry, so a late answer finds nothing.
    class Waiter {
      public:
        Waiter(PendingReplies& table, std::string id, std::uint64_t serial, std::future<Outcome> outcome)
            : m_table(&table), m_id(std::move(id)), m_serial(serial), m_outcome(std::move(outcome)) {}
        Waiter(Waiter&& other) noexcept
            : m_table(std::exchange(other.m_table, nullptr)), m_id(std::move(other.m_id)),
              m_serial(other.m_serial), m_outcome(std::move(other.m_outcome)) {}
        Waiter(const Waiter&) = delete;
        Waiter& operator=(const Waiter&) = delete;
        Waiter& operator=(Waiter&&) = delete;
        ~Waiter() {
            if (m_table)
                m_table->remove(m_id, m_serial);
        }

        const std::string& id() const { return m_id; }

        // The answer, or nothing when the time ran out or the entry was dropped unanswered.
        std::optional<Outcome> wait_for(std::chrono::milliseconds limit) {
            if (m_outcome.wait_for(limit) != std::future_status::ready)
                return std::nullopt;
            try {
                return m_outcome.get();
            } catch (const std::future_error&) {
                return std::nullopt;
            }
        }

      private:
        PendingReplies* m_table;
        std::string m_id;
        std::uint64_t m_serial;
        std::future<Outcome> m_outcome;
    };

    // Opens the entry before the page hears of it, so an answer that follows at once
    // finds it. An id already there has its older sender dropped, which ends that wait
    // as unanswered.
    Waiter open(std::string id) {
        std::promise<Outcome> sender;
        auto outcome = sender.get_future();
        std::uint64_t serial;
        {
            std::lock_guard lock(m_mutex);
            serial = ++m_last_serial;
            m_senders.insert_or_assign(id, Entry{serial, std::move(sender)});
        }
        return Waiter(*this, std::move(id), serial, std::move(outcome));
    }

    // Sends the page's answer to the request waiting under `id`; false when none waits
    // (never opened, already answered, or given up).
    bool answer(const std::string& id, Outcome outcome) {
        auto sender = take(id);
        if (!sender)
            return false;
        sender->set_value(std::move(outcome));
        return true;
    }

    bool is_waiting(const std::string& id) {
        std::lock_guard lock(m_mutex);
        return m_senders.contains(id);
    }

    size_t waiting_count() {
        std::lock_guard lock(m_mutex);
        return m_senders.size();
    }

  private:
    std::optional<std::promise<Outcome>> take(const std::string& id) {
        std::lock_guard lock(m_mutex);
        auto found = m_senders.find(id);
        if (found == m_senders.end())
            return std::nullopt;
        auto sender = std::move(found->second.sender);
        m_senders.erase(found);
        return sender;
    }

    // Only the waiter's own entry goes: an id opened again since belongs to another wait.
    void remove(const std::string& id, std::uint64_t serial) {
        std::lock_guard lock(m_mutex);
        auto found = m_senders.find(id);
        if (found != m_senders.end() && found->second.serial == serial)
            m_senders.erase(found);
    }

    struct Entry {
        std::uint64_t serial;
        std::promise<Outcome> sender;
    };

    std::mutex m_mutex;
    std::uint64_t m_last_serial = 0;
    std::unordered_map<std::string, Entry> m_senders;
};

} // namespace mirrowvale::remote
