#pragma once

#include "platform/app_handle.h"
#include "platform/result.h"

#include <string>

namespace mirrowvale::app {

// Where the start-up video lies on disk: in the resource folder, else in a `resources`
// folder beside the program. The page itself plays the embedded copy.
Result<std::string> startup_video_path(const platform::AppHandle& app);

} // namespace mirrowvale::app
