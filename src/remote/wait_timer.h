#pragma once

// The time limits of phone requests that wait for the desktop page. One thread of the
// process keeps every such timer, so a waiting request holds no thread of its own.

#include <chrono>
#include <functional>

namespace mirrowvale::remote {

// Runs `then` on the timer thread once `limit` has passed. It must be quick: it runs
// beside every other request's time-out.
void run_after(std::chrono::milliseconds limit, std::function<void()> then);

} // namespace mirrowvale::remote
