#pragma once

// The library file: one JSON file in the user's local application-data folder, read
// whole on load and replaced whole on save. Both may be called from any thread: saves run
// one at a time, in the order they take the store's save lock, and a load running beside a
// save reads the previous or the new library, complete. The only state kept between calls is
// whether this run of the app has saved yet (see startup_copy.h).

#include "library/library_data.h"
#include "platform/app_handle.h"
#include "platform/result.h"

#include <chrono>
#include <filesystem>

namespace mirrowvale::library {

inline constexpr std::string_view kLibraryFileName = "mirrowvale-library.json";

// The library file's path; creates its folder (and missing parents) on every call.
Result<std::filesystem::path> library_file_path(const platform::AppHandle& app);

Result<LibraryLoadResult> load_app_data(const platform::AppHandle& app);
// load_app_data's reply (format_load_result), made from the file's own text where it holds
// the library as this store writes it, so a large library is not built in memory to be
// written out again.
Result<std::string> load_app_data_reply(const platform::AppHandle& app);

// Starts reading load_app_data_reply's reply on a thread of its own and returns at once:
// the window calls it as it starts, so the page's first load finds its reply ready. That
// load takes the reply only while the library file has the stamp it had when it was read
// (platform::FileStamp), and reads the file anew otherwise; later loads always do. The reply
// read ahead is in ASCII alone (json::make_ascii), as the window hands it on.
void read_load_reply_ahead(const platform::AppHandle& app);
Result<void> save_app_data(const platform::AppHandle& app, const MirrowvaleLibraryData& data);

// Saves the library straight from a save call's arguments text `{"data": {...}}`, which is
// never read into values: the file gets the very bytes save_app_data would write, after the
// start-up copy that save would keep. A library file only its owner may read and write gets
// that copy as a second link before the save, and whether it was needed is decided after
// the save, on a thread of its own. Nothing, with the file untouched, where the text must
// be read into values first (see library_file_pieces).
std::optional<Result<void>> save_app_data_as_sent(const platform::AppHandle& app,
                                                  std::string_view save_arguments, size_t readable_past_end);

// For tests, which run many app runs in one process: the next save is again the first of
// a run, and start-up copies are named after the time `clock` gives (the system clock
// when it is null).
using CopyClock = std::chrono::system_clock::time_point (*)();
void begin_run_for_testing(CopyClock clock = nullptr);

// For tests: waits until the start-up copy a save as sent linked has been decided on (kept,
// or removed as unneeded), which happens after the save, on a thread of its own.
void wait_for_startup_copy_for_testing();

} // namespace mirrowvale::library
