#pragma once

// The application's one fixed configuration, built once at start-up.

#include "config/app_identity.h"
#include "config/embedded_assets.h"

#include <string_view>

namespace mirrowvale::config {

// Sizes are logical pixels of the window's inner area.
struct WindowSettings {
    std::string_view label = "main";
    std::string_view title = kProductName;
    std::string_view content = "index.html";
    double width = 1400;
    double height = 900;
    double min_width = 1000;
    double min_height = 700;
    // The theme's window colour (--mv-black of the page's theme.css), shown from the first
    // frame so the window is never white while the page loads.
    std::string_view background = "#07090d";
};

struct AppContext {
    std::string_view product_name = kProductName;
    std::string_view identifier = kAppIdentifier;
    std::string_view version = kVersion;
    WindowSettings window;
    EmbeddedAssetTable assets;
    EmbeddedAssetTable shell_assets;
};

// Takes over the page's asset table and adds the constants and the shell's own files.
AppContext generate_app_context(EmbeddedAssetTable assets);

// The body of the context thread of start-up: forwards to generate_app_context.
AppContext create_app_context(EmbeddedAssetTable assets);

} // namespace mirrowvale::config
