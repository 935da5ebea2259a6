#pragma once

// One Mirrowvale at a time on a data folder. Two apps on one library would each save the
// whole of it, so the later save would silently drop the other's changes: a second start
// hands over to the running app instead, before it has read or written anything.

#include "platform/instance_lock.h"
#include "platform/present_channel.h"
#include "platform/result.h"

#include <functional>
#include <optional>

namespace mirrowvale::app {

// Holds the data folder's lock when this process is now the app of its folder. Empty when
// another app runs there: it was asked to bring its window to the front or, when it could
// not be reached, the user was told that it is running; either way this start ends.
Result<std::optional<platform::InstanceLock>> claim_single_instance();

// The running app's side: `present` runs for every second start on its data folder. A
// listener that can't be opened is reported on standard error and the app runs on; second
// starts then only tell the user that it is running.
std::optional<platform::PresentListener> listen_for_second_starts(std::function<void()> present);

} // namespace mirrowvale::app
