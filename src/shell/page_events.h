#pragma once

// Events for the page wait here until the page's bridge has said it is ready, so an
// event sent during start-up or a reload is delivered late rather than lost. Used on
// the window thread only.

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace mirrowvale::shell {

class PageEventQueue {
  public:
    // The script back when the page is ready to run it now; otherwise it waits.
    std::optional<std::string> offer(std::string script);
    // The page's bridge is ready: everything that waited, in order.
    std::vector<std::string> page_ready();
    // A new page is loading; its bridge is not there yet.
    void page_gone() { m_ready = false; }

  private:
    bool m_ready = false;
    std::deque<std::string> m_waiting;
};

} // namespace mirrowvale::shell
