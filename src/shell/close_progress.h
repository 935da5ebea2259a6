#pragma once

// How far a close has come, and what it does next. The window asks the page to see its
// library saves through and waits for the saves it has received; it asks again until an
// answer shows that the page asked for no save since the one before, since a reply, a
// phone turn or a result that reached the page meanwhile may have asked for one. Then the
// services stop, and the page is asked once more, since a service's end (a reply cut
// short) may bring the page a save of its own. Then the window goes. A page that does not
// answer and saves that do not land hold the close until its deadline, no longer. Used on
// the window thread only.

#include <chrono>
#include <cstdint>
#include <optional>

namespace mirrowvale::shell {

class CloseProgress {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Step {
        Wait,         // for the page's answer, or for saves the window has received
        AskPage,      // to see its saves through; page_answered() follows
        StopServices, // once; the close goes on afterwards
        Finish,       // the window goes now
    };

    // `page_owes_answer`: the page has already left a question of the window's unanswered
    // for the whole bound (it is frozen), so it is not asked again.
    explicit CloseProgress(Clock::time_point deadline, bool page_owes_answer = false)
        : m_deadline(deadline), m_asked(page_owes_answer) {}

    // The page's answer: how many library saves it has asked for since it loaded, none of
    // them unfinished; nullopt from a page that can't answer (no bridge in it), which has
    // nothing to save either.
    void page_answered(std::optional<uint64_t> saves_asked_for);
    // The page's web process ended: no answer comes, and nothing more to save.
    void page_gone();

    // What to do now, given whether saves the window has received have not landed yet.
    Step next(bool saves_pending, Clock::time_point now);

    bool services_stopped() const { return m_services_stopped; }
    // The page still owed the window an answer when the close ended.
    bool page_owed_answer() const { return m_asked && !m_page_done; }

  private:
    Clock::time_point m_deadline;
    bool m_asked = false;
    bool m_page_done = false;
    bool m_quiet = false; // the last two answers gave the same count
    std::optional<uint64_t> m_last_count;
    bool m_services_stopped = false;
};

} // namespace mirrowvale::shell
