#pragma once

// What every phone route of one Remote Access start shares: the application handle, the
// pairing token of that start, the paired phone, and how long a phone request waits for
// the desktop page.

#include "platform/app_handle.h"
#include "remote/phone_answer.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mirrowvale::remote {

// The paired phone of one start; a new start begins with none. Once the start is stopped
// its token opens nothing more, also on a phone's connection that was already open.
struct RemoteAccessShared {
    std::mutex mutex;
    std::optional<std::string> paired_device;
    // The phone whose pairing request waits for the desktop's dialog, and its own repeats
    // of that request, which get the same answer.
    std::optional<std::string> pairing_device;
    std::vector<PhoneReply> pairing_repeats;
    bool stopped = false;
};

struct RemoteWaits {
    std::chrono::milliseconds pairing{60'000};
    // Chat turns and library changes.
    std::chrono::milliseconds request{300'000};
};

struct RemoteRouteState {
    platform::AppHandle app;
    std::string pairing_token;
    std::shared_ptr<RemoteAccessShared> shared;
    RemoteWaits waits;
};

} // namespace mirrowvale::remote
