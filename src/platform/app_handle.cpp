/*
 * Hands out the path resolvers uncalled, so each lookup happens on demand.
 */
#include "platform/app_handle.h"

#include "platform/paths.h"

namespace mirrowvale::platform {

AppPaths system_app_paths() {
    return AppPaths{local_app_data_dir, resource_dir, executable_path};
}

} // namespace mirrowvale::platform
