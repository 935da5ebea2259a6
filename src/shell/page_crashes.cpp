/*
 * Keeps recent crash times, oldest first, and refuses a reload at the third within kSpan.
 */
#include "shell/page_crashes.h"

namespace mirrowvale::shell {

bool PageCrashes::note_crash(Clock::time_point now) {
    while (!m_recent.empty() && now - m_recent.front() >= kSpan)
        m_recent.pop_front();
    m_recent.push_back(now);
    return m_recent.size() < kTooMany;
}

} // namespace mirrowvale::shell
