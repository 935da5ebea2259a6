#pragma once

// The app's own folder inside the user's local application-data folder, named by the
// application identifier: the library, the single-instance lock and Image Studio's log of
// ComfyUI's output live there. It need not exist yet.

#include "platform/result.h"

#include <filesystem>

namespace mirrowvale::config {

// Fails with the platform's reason when the application-data folder cannot be found.
Result<std::filesystem::path> app_data_folder();

} // namespace mirrowvale::config
