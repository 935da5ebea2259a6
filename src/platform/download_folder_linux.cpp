#include "platform/downloads.h"

#include <glib.h>

namespace mirrowvale::platform {

Result<std::filesystem::path> download_folder() {
    // The desktop's folder settings may change while the app runs; they are read afresh.
    g_reload_user_special_dirs_cache();
    if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        return std::filesystem::path(configured);
    const char* home = g_get_home_dir();
    if (!home || !*home)
        return Error{"no home folder is known"};
    return std::filesystem::path(home) / "Downloads";
}

} // namespace mirrowvale::platform
