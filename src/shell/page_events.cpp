/*
 * One flag decides whether a script is handed straight back or queued until page_ready() drains
 * the queue.
 */
#include "shell/page_events.h"

namespace mirrowvale::shell {

std::optional<std::string> PageEventQueue::offer(std::string script) {
    if (m_ready)
        return script;
    m_waiting.push_back(std::move(script));
    return std::nullopt;
}

std::vector<std::string> PageEventQueue::page_ready() {
    m_ready = true;
    std::vector<std::string> waiting(std::make_move_iterator(m_waiting.begin()),
                                     std::make_move_iterator(m_waiting.end()));
    // The moved-from strings are still elements, so the next call would return them again.
    m_waiting.clear();
    return waiting;
}

} // namespace mirrowvale::shell
