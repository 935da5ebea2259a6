/*
 * Encodes the text with the QR library and draws the module grid as a single SVG path over a white
 * square. Exceptions from the encoding or the drawing come back as an Error in the Result.
 */
#include "remote/pairing_qr.h"

#include <qrcodegen.hpp>

#include <algorithm>
#include <stdexcept>

namespace mirrowvale::remote {

namespace {

std::string svg_document(const qrcodegen::QrCode& code) {
    const int modules = code.getSize() + 2 * kQrQuietZone;
    // Rounds up so that whole-pixel modules reach the minimum side: a 21-module code is 29 with
    // its border, (260 + 28) / 29 gives 9, and the image is 261 pixels wide.
    const int scale = std::max(1, (kQrMinimumPixels + modules - 1) / modules);
    const std::string side = std::to_string(modules * scale);
    const std::string step = std::to_string(scale);

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + side + "\" height=\"" +
           side + "\" viewBox=\"0 0 " + side + " " + side + "\" shape-rendering=\"crispEdges\">";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + side + "\" height=\"" + side + "\" fill=\"#fff\"/>";
    svg += "<path fill=\"#000\" d=\"";
    for (int y = 0; y < code.getSize(); ++y) {
        for (int x = 0; x < code.getSize(); ++x) {
            if (!code.getModule(x, y))
                continue;
            // Each dark module is its own closed square; at scale 9 the top-left one is
            // M36,36h9v9h-9z.
            svg += "M" + std::to_string((x + kQrQuietZone) * scale) + "," +
                   std::to_string((y + kQrQuietZone) * scale) + "h" + step + "v" + step + "h-" + step + "z";
        }
    }
    svg += "\"/></svg>\n";
    return svg;
}

} // namespace

Result<std::string> pairing_qr_svg(std::string_view text) {
    // makeSegments takes a null-terminated string, which a string_view does not promise.
    const std::string terminated(text);
    try {
        // Level M exactly: the encoder is not let raise it where the version has room
        // to spare, so the same link always gives the same code.
        const auto code = qrcodegen::QrCode::encodeSegments(
            qrcodegen::QrSegment::makeSegments(terminated.c_str()), qrcodegen::QrCode::Ecc::MEDIUM,
            qrcodegen::QrCode::MIN_VERSION, qrcodegen::QrCode::MAX_VERSION, -1, false);
        return svg_document(code);
    } catch (const std::exception& failure) {
        return Error{std::string("Mirrowvale could not create the pairing QR code: ") + failure.what()};
    }
}

} // namespace mirrowvale::remote
