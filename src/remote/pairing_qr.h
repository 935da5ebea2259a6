#pragma once

// The pairing link as a QR code the desktop page shows for the phone's camera.

#include "platform/result.h"

#include <string>
#include <string_view>

namespace mirrowvale::remote {

// Smallest image side in pixels; modules are scaled up to reach at least this.
inline constexpr int kQrMinimumPixels = 260;
// The light border every reader expects around the code, in modules.
inline constexpr int kQrQuietZone = 4;

// An SVG document: the code at error-correction level M in the smallest version that
// holds the text, black modules on white with the quiet zone on every side.
Result<std::string> pairing_qr_svg(std::string_view text);

} // namespace mirrowvale::remote
