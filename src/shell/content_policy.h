#pragma once

// The page's content policy, sent as an HTTP header with every response of the app's
// origin (the window's scheme handler and the test host alike). The page shows text from
// character cards, model replies and, later, shared libraries; the policy makes sure
// none of it can ever run as script or reach a place the app did not choose, even where
// a rendering function forgot to escape something.

#include <string_view>

namespace mirrowvale::shell {

inline constexpr std::string_view kContentPolicyHeader = "Content-Security-Policy";

inline constexpr std::string_view kContentPolicy =
    // Whatever no directive below names comes from the app's own files only.
    "default-src 'self'; "
    // Scripts only from the app's own files: no inline script or handler and no eval, so
    // markup that slipped into the page stays inert. The shell's bridge is a user script
    // of the web view, which the policy does not govern.
    "script-src 'self'; "
    // Style sheets only from the app's own files; an injected <style> or style attribute
    // cannot restyle the page to hide or fake its controls.
    "style-src 'self'; "
    // Pictures from the app, pictures the page made itself (data: and blob:), and https:
    // for the card images of a shared library.
    "img-src 'self' data: blob: https:; "
    // The start-up video and generated media: the app's files and blobs the page made.
    "media-src 'self' blob:; "
    // Connections to the app itself and https: only; never plain http:, ws: or file:, so
    // nothing reaches the local network or disk unasked. The image service's progress
    // reaches the page through the app's events, not a socket of its own.
    "connect-src 'self' https:; "
    // Fonts from the app or embedded in its style sheets.
    "font-src 'self' data:; "
    // No plug-ins of any kind.
    "object-src 'none'; "
    // No <base> element, so relative addresses always resolve against the app's origin.
    "base-uri 'none'; "
    // The page may not be framed by anything, not even itself.
    "frame-ancestors 'none'";

} // namespace mirrowvale::shell
