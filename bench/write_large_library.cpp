// Writes the benchmarks' large library (see large_library.h) as a library file, so a
// benchmark outside C++ can start the app or the test host on exactly those bytes; with
// --larger, the larger library a new user tries.
//   bench-write-large-library PATH [--larger]

#include "large_library.h"

#include <cstdio>
#include <fstream>
#include <string_view>

using namespace mirrowvale;

int main(int argc, char** argv) {
    const bool larger = argc == 3 && std::string_view(argv[2]) == "--larger";
    if (argc != 2 && !larger) {
        std::fprintf(stderr, "usage: bench-write-large-library PATH [--larger]\n");
        return 2;
    }
    const auto text =
        library::format_library_file(larger ? bench::make_larger_library() : bench::make_large_library());
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
