/*
 * Appends the identifier to the platform's base folder, or returns early when that lookup fails.
 */
#include "config/app_data_folder.h"

#include "config/app_identity.h"
#include "platform/paths.h"

namespace mirrowvale::config {

Result<std::filesystem::path> app_data_folder() {
    auto base = TRY(platform::local_app_data_dir());
    return base / kAppIdentifier;
}

} // namespace mirrowvale::config
