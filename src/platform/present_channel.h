#pragma once

// How a second start reaches the app already running on the same data folder: a local
// socket named after the folder, on which the running app accepts one kind of request only,
// to bring its window to the front. Each side checks that the other runs as the same user,
// so another user's program can neither ask nor pose as the app. Messages are the system's
// error text, so callers can put it behind their own sentence.

#include "platform/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mirrowvale::platform {

// The channel's name: every spelling of the folder's path (a link, a trailing slash) gives
// the same one, and no other folder has it. The socket lives in Linux's abstract namespace,
// so a crash leaves no file behind.
Result<std::string> present_channel_name(const std::filesystem::path& folder);

// Listens on the folder's channel until stopped, one short request at a time, and calls
// `present` on its own thread for every well-formed request from the same user.
class PresentListener {
  public:
    static Result<PresentListener> start(const std::filesystem::path& folder, std::function<void()> present);

    PresentListener(PresentListener&& other) noexcept;
    PresentListener(const PresentListener&) = delete;
    PresentListener& operator=(const PresentListener&) = delete;
    ~PresentListener();

    // Closes the channel and waits for a request being served; `present` is not called after.
    void stop();

  private:
    struct State;
    explicit PresentListener(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Asks the app listening on the folder's channel to bring its window to the front and waits
// for its answer. While nothing listens yet (an app that is still opening its window) it
// tries again until `patience` has passed.
Result<void> ask_to_present(const std::filesystem::path& folder, std::chrono::milliseconds patience);

} // namespace mirrowvale::platform
