#pragma once

// What a command body may reach of the running application. The resolvers are functions
// so that the window shell, the test host and tests can each say where things are.

#include "platform/result.h"

#include <filesystem>
#include <functional>
#include <string>

namespace mirrowvale::platform {

struct AppPaths {
    std::function<Result<std::filesystem::path>()> local_app_data;
    std::function<Result<std::filesystem::path>()> resource_dir;
    std::function<Result<std::filesystem::path>()> executable;
};

// The resolvers of this platform (paths.h).
AppPaths system_app_paths();

struct AppHandle {
    AppPaths paths = system_app_paths();
    // Sends an event to the page: its name and the JSON text of its payload. Any thread.
    std::function<void(std::string event, std::string payload_json)> emit;
};

} // namespace mirrowvale::platform
