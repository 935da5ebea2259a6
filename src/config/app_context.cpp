/*
 * Assembles the AppContext by moving the page's table in and leaving the window settings at their
 * declared defaults.
 */
#include "config/app_context.h"

namespace mirrowvale::config {

AppContext generate_app_context(EmbeddedAssetTable assets) {
    return AppContext{.window = {}, .assets = std::move(assets), .shell_assets = shell_asset_table()};
}

AppContext create_app_context(EmbeddedAssetTable assets) {
    return generate_app_context(std::move(assets));
}

} // namespace mirrowvale::config
