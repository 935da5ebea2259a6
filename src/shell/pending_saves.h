#pragma once

// The library saves the window has received from its page and not yet answered. A close
// waits for them before the window goes, and so does the page that a crash brings back
// before it reads the library, so a save the page has sent always reaches the file first.
// Safe on any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mirrowvale::shell {

// The page's call that writes the library file.
inline bool is_library_save(std::string_view command) {
    return command == "save_app_data";
}

class PendingSaves : public std::enable_shared_from_this<PendingSaves> {
  public:
    using Clock = std::chrono::steady_clock;

    // Keeps one save pending until it is let go of (reset or destroyed), on any thread.
    class Hold {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { reset(); }
        void reset();

      private:
        friend class PendingSaves;
        Hold(std::shared_ptr<PendingSaves> saves, uint64_t id) : m_saves(std::move(saves)), m_id(id) {}
        std::shared_ptr<PendingSaves> m_saves;
        uint64_t m_id = 0;
    };

    static std::shared_ptr<PendingSaves> create() { return std::shared_ptr<PendingSaves>(new PendingSaves); }

    // A save (or a call that may be one, until it has been read) arrived at `now`.
    Hold hold(Clock::time_point now = Clock::now());
    bool empty() const;
    // A line for each save still pending, oldest first, for the window's message when it
    // stops waiting: "a library save received 31.2 s before".
    std::vector<std::string> describe(Clock::time_point now) const;

  private:
    PendingSaves() = default;
    void let_go(uint64_t id);

    mutable std::mutex m_lock;
    uint64_t m_last_id = 0;
    std::map<uint64_t, Clock::time_point> m_pending;
};

} // namespace mirrowvale::shell
