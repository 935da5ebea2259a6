/*
 * Picks each step of a close from flags that the page's answers and next() itself update.
 */
#include "shell/close_progress.h"

namespace mirrowvale::shell {

void CloseProgress::page_answered(std::optional<uint64_t> saves_asked_for) {
    m_asked = false;
    if (!saves_asked_for) {
        m_page_done = true;
        return;
    }
    // A first answer is never quiet, since m_last_count is still empty; answers 2, 3, 3 turn quiet
    // at the third.
    m_quiet = m_last_count == saves_asked_for;
    m_last_count = saves_asked_for;
}

void CloseProgress::page_gone() {
    m_asked = false;
    m_page_done = true;
}

CloseProgress::Step CloseProgress::next(bool saves_pending, Clock::time_point now) {
    if (now >= m_deadline)
        return Step::Finish;
    if (m_asked || saves_pending)
        return Step::Wait;
    if (!m_page_done && !m_quiet) {
        m_asked = true;
        return Step::AskPage;
    }
    if (!m_services_stopped) {
        m_services_stopped = true;
        // Without this reset, the page would not be asked again.
        m_quiet = false;
        return Step::StopServices;
    }
    return Step::Finish;
}

} // namespace mirrowvale::shell
