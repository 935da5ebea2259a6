/*
 * Counts waiting requests under a mutex, making check and increment one step, so racing callers
 * cannot exceed the limit.
 */
#include "remote/waiting_count.h"

namespace mirrowvale::remote {

bool WaitingCount::try_wait() {
    std::lock_guard lock(m_mutex);
    if (m_waiting >= m_max_waiting)
        return false;
    ++m_waiting;
    return true;
}

void WaitingCount::end_wait() {
    std::lock_guard lock(m_mutex);
    --m_waiting;
}

} // namespace mirrowvale::remote
