/*
 * Checks how app::startup_video_path finds the startup video through the two path resolvers of an
 * AppHandle. The tests replace those resolvers with lambdas that return either folders below a
 * temporary root or errors, then compare the returned path or the whole error message. The
 * resource folder is asked first and the executable's folder is the fallback, so the files a case
 * creates decide its outcome.
 */
#include "app/startup_video.h"
#include "support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace mirrowvale;

namespace {

TEST(StartupVideo, looks_in_the_resource_folder_then_beside_the_program) {
    struct Case {
        const char* name;
        bool in_resources;
        bool beside_program;
        // A value equal to not_found selects the failure branch; other values are joined to the
        // temporary root.
        std::string expected; // relative to the test folder, or the message
    };
    const std::string not_found = "Mirrowvale could not find video/mirrowvale-startup.mp4. Put it in "
                                  "build/resources/video for development, or resources/video beside "
                                  "mirrowvale in a portable release.";
    const Case cases[] = {
        {"both", true, true, "res/video/mirrowvale-startup.mp4"},
        {"only_beside_program", false, true, "bin/resources/video/mirrowvale-startup.mp4"},
        {"neither", false, false, not_found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case keeps a video written by one row from satisfying the next.
        mirrowvale::testing::TempFolder root;
        auto put = [&](const std::filesystem::path& folder) {
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "mirrowvale-startup.mp4") << "mp4";
        };
        if (c.in_resources)
            put(root.path() / "res" / "video");
        if (c.beside_program)
            put(root.path() / "bin" / "resources" / "video");
        platform::AppHandle app;
        app.paths.resource_dir = [&] { return Result<std::filesystem::path>(root.path() / "res"); };
        // bin/mirrowvale is never created: the lookup works from the path alone.
        app.paths.executable = [&] {
            return Result<std::filesystem::path>(root.path() / "bin" / "mirrowvale");
        };

        auto path = app::startup_video_path(app);
        if (c.expected == not_found) {
            ASSERT_FALSE(path);
            EXPECT_EQ(path.error().message, not_found);
        } else {
            ASSERT_TRUE(path) << path.error().message;
            EXPECT_EQ(*path, (root.path() / c.expected).string());
        }
    }
}

TEST(StartupVideo, resolver_failures_are_reported) {
    platform::AppHandle app;
    // This error has to end the lookup, with its text appended to the message, instead of falling
    // back to the executable.
    app.paths.resource_dir = [] { return Result<std::filesystem::path>(Error{"unknown path"}); };
    auto path = app::startup_video_path(app);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "Mirrowvale could not locate its startup video resource: unknown path");

    mirrowvale::testing::TempFolder empty;
    // Here the resource folder resolves but holds no video, so the lookup goes on to the
    // executable and reports that resolver's error with a different prefix.
    app.paths.resource_dir = [&] { return Result<std::filesystem::path>(empty.path()); };
    app.paths.executable = [] {
        return Result<std::filesystem::path>(Error{"No such file or directory (os error 2)"});
    };
    path = app::startup_video_path(app);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message,
              "Mirrowvale could not determine its executable location for the startup video: "
              "No such file or directory (os error 2)");
}

} // namespace
