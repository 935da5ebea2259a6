#pragma once

// The export folder the user picks in the system's folder dialog.

#include "platform/result.h"

#include <optional>
#include <string>

namespace mirrowvale::exchange {

// Shows the folder dialog and returns the chosen folder, trimmed, or nothing when the user
// cancelled or closed it. The calling thread is held while the dialog is open.
Result<std::optional<std::string>> choose_export_folder();

} // namespace mirrowvale::exchange
