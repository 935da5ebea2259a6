// Test helper: what the X display shows, dialogs and menus of the app included (WebDriver's
// screenshots hold the page alone, and none while a dialog is open).
//   x11-screenshot FILE.png     saves the whole display as a PNG file
//   x11-screenshot --pixel X Y [MS]
//                               prints the colour at X,Y as "R G B"; with MS, once every
//                               20 ms for MS milliseconds, a line each

#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int print_pixel(GdkWindow* root, int x, int y) {
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
    if (!pixel) {
        std::fprintf(stderr, "the display could not be read at %d,%d\n", x, y);
        return 1;
    }
    const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
    std::printf("%d %d %d\n", rgb[0], rgb[1], rgb[2]);
    g_object_unref(pixel);
    return 0;
}

int save_display(GdkWindow* root, const char* file) {
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!picture) {
        std::fprintf(stderr, "the display could not be read\n");
        return 1;
    }
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(picture, file, "png", &error, nullptr);
    g_object_unref(picture);
    if (!saved) {
        std::fprintf(stderr, "%s\n", error->message);
        g_error_free(error);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool pixel = (argc == 4 || argc == 5) && std::strcmp(argv[1], "--pixel") == 0;
    if (argc != 2 && !pixel) {
        std::fprintf(stderr, "usage: x11-screenshot FILE.png | x11-screenshot --pixel X Y\n");
        return 2;
    }
    if (!gdk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    GdkWindow* root = gdk_get_default_root_window();
    if (!pixel)
        return save_display(root, argv[1]);
    const gint64 until = g_get_monotonic_time() + (argc == 5 ? std::atoll(argv[4]) * 1000 : 0);
    do {
        if (int failed = print_pixel(root, std::atoi(argv[2]), std::atoi(argv[3])))
            return failed;
        std::fflush(stdout);
        g_usleep(20 * 1000);
    } while (g_get_monotonic_time() < until);
    return 0;
}
