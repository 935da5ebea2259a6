// The pairing QR code: its drawing (size, colours, quiet zone) and, read back by a real
// decoder, the exact link.

#include "remote/pairing_qr.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

using namespace mirrowvale;

namespace {

const std::string kLink = "http://192.168.1.20:8181?key=mv-Zq3_x-0aB9cD8eF7gH6iJ5kL4mN3oP2q";

struct Drawing {
    int side = 0;
    int scale = 0;
    std::vector<std::pair<int, int>> dark; // top-left corners of the dark modules
};

Drawing read_drawing(const std::string& svg) {
    Drawing drawing;
    std::smatch size;
    EXPECT_TRUE(std::regex_search(
        svg, size, std::regex(R"re(width="(\d+)" height="(\d+)" viewBox="0 0 (\d+) (\d+)")re")));
    drawing.side = std::stoi(size[1]);
    EXPECT_EQ(size[2], size[1]);
    EXPECT_EQ(size[3], size[1]);
    EXPECT_EQ(size[4], size[1]);
    const std::regex module(R"(M(\d+),(\d+)h(\d+)v\3h-\3z)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), module); it != std::sregex_iterator(); ++it) {
        drawing.scale = std::stoi((*it)[3]);
        drawing.dark.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    }
    return drawing;
}

bool has_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

} // namespace

TEST(PairingQr, is_black_on_white_at_least_260_pixels_with_a_four_module_margin) {
    auto svg = remote::pairing_qr_svg(kLink);
    ASSERT_TRUE(svg) << svg.error().message;
    EXPECT_TRUE(svg->starts_with("<?xml"));
    EXPECT_NE(svg->find("shape-rendering=\"crispEdges\""), std::string::npos);
    const auto drawing = read_drawing(*svg);
    const std::string side = std::to_string(drawing.side);
    // White behind the whole image, the modules black.
    EXPECT_NE(svg->find("width=\"" + side + "\" height=\"" + side + "\" fill=\"#fff\""), std::string::npos);
    EXPECT_NE(svg->find("<path fill=\"#000\""), std::string::npos);

    ASSERT_GT(drawing.scale, 0);
    EXPECT_GE(drawing.side, remote::kQrMinimumPixels);
    ASSERT_EQ(drawing.side % drawing.scale, 0);
    const int modules = drawing.side / drawing.scale - 2 * remote::kQrQuietZone;
    // A regular QR code has 17 + 4 * version modules a side. The link's 64 bytes need
    // version 5 at level M (version 4 holds 62).
    EXPECT_EQ(modules, 37);
    // The smallest scale that reaches the minimum, not a larger one.
    EXPECT_LT((drawing.scale - 1) * (modules + 2 * remote::kQrQuietZone), remote::kQrMinimumPixels);

    const int margin = remote::kQrQuietZone * drawing.scale;
    int smallest = drawing.side, largest = 0;
    for (const auto& [x, y] : drawing.dark) {
        smallest = std::min({smallest, x, y});
        largest = std::max({largest, x, y});
    }
    // The finder patterns sit in three corners, so the code touches the margin on each side.
    EXPECT_EQ(smallest, margin);
    EXPECT_EQ(largest + drawing.scale, drawing.side - margin);
}

TEST(PairingQr, text_too_long_for_any_version_fails_with_the_encoder_text) {
    auto svg = remote::pairing_qr_svg(std::string(8000, '~'));
    ASSERT_FALSE(svg);
    EXPECT_TRUE(svg.error().message.starts_with("Mirrowvale could not create the pairing QR code: "))
        << svg.error().message;
    EXPECT_GT(svg.error().message.size(),
              std::string("Mirrowvale could not create the pairing QR code: ").size());
}

TEST(PairingQr, decodes_to_the_pairing_link) {
    if (!has_program("zbarimg") || !has_program("rsvg-convert"))
        GTEST_SKIP() << "zbarimg or rsvg-convert is not installed";
    auto svg = remote::pairing_qr_svg(kLink);
    ASSERT_TRUE(svg) << svg.error().message;

    mirrowvale::testing::TempFolder folder;
    const auto svg_path = folder.path() / "pairing.svg";
    const auto png_path = folder.path() / "pairing.png";
    std::ofstream(svg_path, std::ios::binary) << *svg;
    // The decoder reads raster images; the SVG is drawn as the desktop page would show it.
    ASSERT_EQ(
        std::system(
            ("rsvg-convert -o '" + png_path.string() + "' '" + svg_path.string() + "' 2>/dev/null").c_str()),
        0);
    const auto decoded = run("zbarimg --quiet --raw '" + png_path.string() + "'");
    EXPECT_EQ(decoded, kLink + "\n");
}
