#pragma once

#include "platform/result.h"

#include <filesystem>

namespace mirrowvale::platform {

// The user's local (not roaming) application-data folder: on Linux $XDG_DATA_HOME when
// it is an absolute path, else ~/.local/share; "unknown path" when neither can be found.
Result<std::filesystem::path> local_app_data_dir();

// The running program's own file.
Result<std::filesystem::path> executable_path();

// The folder of the program's bundled resources: the folder that holds the program.
Result<std::filesystem::path> resource_dir();

} // namespace mirrowvale::platform
