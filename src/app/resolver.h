#pragma once

// Answers one page call exactly once, from whichever thread finishes the work; later
// answers are dropped. The host decides how an answer travels back to the page.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace mirrowvale::app {

enum class Outcome { Resolved, Rejected };

class Resolver {
  public:
    // `answer` receives the outcome and the JSON text of the value (for a rejection, the
    // message as a JSON string).
    using Answer = std::function<void(Outcome, std::string json_text)>;

    explicit Resolver(Answer answer) : m_answer(std::move(answer)) {}

    // Returns false when the call was answered before.
    bool resolve(std::string json_text);
    bool reject(std::string_view message);

  private:
    bool settle(Outcome outcome, std::string json_text);

    std::atomic<bool> m_answered{false};
    Answer m_answer;
};

} // namespace mirrowvale::app
