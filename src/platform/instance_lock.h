#pragma once

// One running app per data folder. The guard is an exclusive lock on a file in the folder,
// held for the life of the process and released by the system when the process ends, however
// it ends: a crash or a kill never leaves behind a lock that would block the next start. Child
// programs (the engine, ComfyUI) never inherit it, so one that outlives the app can't hold it.

#include "platform/result.h"
#include "platform/unique_fd.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace mirrowvale::platform {

// The lock file's name inside the data folder. The file stays there empty; removing it while
// an app runs would let a second start lock a new file of the same name.
inline constexpr const char* kInstanceLockFileName = "mirrowvale-instance.lock";

class InstanceLock {
  public:
    // Takes the folder's lock, creating the folder and the lock file when missing. Nothing when
    // another process holds the lock; an error (the system's text) when it can't be tried.
    static Result<std::optional<InstanceLock>> take(const std::filesystem::path& folder);

  private:
    explicit InstanceLock(UniqueFd file) : m_file(std::move(file)) {}
    UniqueFd m_file;
};

} // namespace mirrowvale::platform
