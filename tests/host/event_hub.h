#pragma once

// Events for the page, held until a page's event stream takes them, so an event sent
// before the page has loaded still arrives.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

class EventHub {
  public:
    void push(std::string message) {
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back(std::move(message));
        }
        m_changed.notify_all();
    }

    // The next message, or nothing when the wait ran out or the hub is closing.
    std::optional<std::string> take(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, wait, [&] { return m_closing || !m_waiting.empty(); });
        if (m_closing || m_waiting.empty())
            return std::nullopt;
        std::string message = std::move(m_waiting.front());
        m_waiting.pop_front();
        return message;
    }

    // A message that could not be written goes back to the front.
    void give_back(std::string message) {
        std::lock_guard lock(m_mutex);
        m_waiting.push_front(std::move(message));
    }

    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
    }

    bool closing() {
        std::lock_guard lock(m_mutex);
        return m_closing;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_waiting;
    bool m_closing = false;
};
