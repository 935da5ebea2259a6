#pragma once

// Writes one export (an exchange file or a chat transcript) into the folder the user chose
// for exports. Nothing is kept between calls: every export checks the folder again.

#include "platform/result.h"

#include <string>
#include <string_view>

namespace mirrowvale::exchange {

// Writes `contents` as the file `file_name` directly inside `export_folder` and returns the
// written file's full path. The checks run in a fixed order and the first that fails ends
// the export with its message. The file appears whole or not at all: it is written beside
// the final name first and renamed over it, so an existing file of that name is replaced,
// and a symbolic link of that name is replaced too, never followed out of the folder.
Result<std::string> write_export_file(std::string_view export_folder, std::string_view file_name,
                                      std::string_view contents);

} // namespace mirrowvale::exchange
