#pragma once

// The system's folder dialog, shown by a dialog program of its own (zenity or kdialog on
// Linux, Windows PowerShell on Windows), so the dialog never runs inside the window's
// process. The calling thread is held until the dialog has closed.

#include "platform/result.h"

#include <string>
#include <string_view>

namespace mirrowvale::platform {

// How the dialog ended. `text` is what the program printed: the chosen folder on standard
// output when it was Answered (nothing printed also means that no folder was chosen), or
// its standard error when it Failed. Both are raw bytes, for the caller to decode and trim.
struct FolderPickerEnd {
    enum class Way { Answered, Cancelled, Failed };
    Way way;
    std::string text;
};

// Shows the dialog with the given title. A failure is the system's error text of a dialog
// program that could not be found or started.
Result<FolderPickerEnd> pick_folder(std::string_view title);

// The environment variable that names a dialog program to use instead of the system's, by
// its full path. It prints the folder and exits with 0, prints nothing for a cancel, and
// exits with another code, with or without text on standard error, when it fails.
inline constexpr const char* kFolderPickerOverride = "MIRROWVALE_FOLDER_PICKER";

} // namespace mirrowvale::platform
