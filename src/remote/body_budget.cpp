#include "remote/body_budget.h"

#include "platform/memory_tuning.h"

#include <algorithm>
#include <mutex>

namespace mirrowvale::remote {

namespace {

// Once this much has been held at once, the allocator is asked to hand its free memory
// back when the last hold goes: a burst of large bodies otherwise leaves the process that
// much larger for good. The phone's own bodies, a few KiB, never come near it.
constexpr size_t kReturnMemoryAfter = 8 * 1024 * 1024;

} // namespace

// Shared with every hold, so a hold may outlive the server that gave it.
struct BodyBudget::Shared {
    explicit Shared(size_t limit) : total(limit) {}
    const size_t total;
    std::mutex mutex;
    size_t held = 0;
    // The most held at once since the memory was last handed back.
    size_t peak = 0;
};

BodyBudget::BodyBudget(size_t total) : m_shared(std::make_shared<Shared>(total)) {}

std::optional<BodyBudget::Hold> BodyBudget::reserve(size_t bytes) {
    std::lock_guard lock(m_shared->mutex);
    if (bytes > m_shared->total - m_shared->held)
        return std::nullopt;
    m_shared->held += bytes;
    m_shared->peak = std::max(m_shared->peak, m_shared->held);
    return Hold(m_shared, bytes);
}

BodyBudget::Hold::~Hold() {
    if (!m_shared)
        return;
    bool burst_over = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->held -= m_bytes;
        if (m_shared->held == 0 && m_shared->peak >= kReturnMemoryAfter) {
            burst_over = true;
            m_shared->peak = 0;
        }
    }
    // Outside the lock: handing memory back walks the allocator's heaps, which takes a
    // moment that no other connection should wait for.
    if (burst_over)
        platform::return_free_memory();
}

} // namespace mirrowvale::remote
