#pragma once

// The library file: one JSON file in the user's local application-data folder, read
// whole on load and replaced whole on save. No state is kept between calls.

#include "library/library_data.h"
#include "platform/app_handle.h"
#include "platform/result.h"

#include <filesystem>

namespace mirrowvale::library {

inline constexpr std::string_view kLibraryFileName = "mirrowvale-library.json";

// The library file's path; creates its folder (and missing parents) on every call.
Result<std::filesystem::path> library_file_path(const platform::AppHandle& app);

Result<LibraryLoadResult> load_app_data(const platform::AppHandle& app);
Result<void> save_app_data(const platform::AppHandle& app, const MirrowvaleLibraryData& data);

} // namespace mirrowvale::library
