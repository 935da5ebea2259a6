#pragma once

// The request bodies the phone server holds in memory at once, across all connections
// (kBodyBudget of phone_limits.h). A body takes its part before it is read and gives it
// back once the route is done with it, so a crowd of clients sending large bodies slowly
// holds at most the budget, not a body each.

#include <cstddef>
#include <memory>
#include <optional>

namespace mirrowvale::remote {

class BodyBudget {
    struct Shared;

  public:
    explicit BodyBudget(size_t total);

    // A part of the budget, given back when the hold is dropped, on whatever thread.
    class Hold {
      public:
        Hold(Hold&&) noexcept = default;
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

      private:
        friend class BodyBudget;
        Hold(std::shared_ptr<Shared> shared, size_t bytes) : m_shared(std::move(shared)), m_bytes(bytes) {}
        std::shared_ptr<Shared> m_shared;
        size_t m_bytes;
    };

    // Holds `bytes` of the budget; nothing when they do not fit beside what is held.
    std::optional<Hold> reserve(size_t bytes);

  private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace mirrowvale::remote
