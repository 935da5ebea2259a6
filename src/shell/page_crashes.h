#pragma once

// The window loads its page again when the page's web process ends without being asked
// to, but a page that keeps failing is not loaded over and over: past a few crashes in a
// short time the user is told instead. Used on the window thread only.

#include <chrono>
#include <deque>

namespace mirrowvale::shell {

class PageCrashes {
  public:
    using Clock = std::chrono::steady_clock;

    // This many crashes within kSpan are one too many to load the page again.
    static constexpr size_t kTooMany = 3;
    static constexpr std::chrono::seconds kSpan{60};

    // Notes a crash at `now`; whether the page may be loaded again.
    bool note_crash(Clock::time_point now);

  private:
    std::deque<Clock::time_point> m_recent;
};

} // namespace mirrowvale::shell
