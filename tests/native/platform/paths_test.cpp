/*
 * Checks that the data folder follows the environment variables set for each case, and that the
 * program and resource paths agree with the running test binary.
 */
#include "platform/paths.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mirrowvale;
using mirrowvale::testing::ScopedEnv;

namespace {

TEST(LocalAppDataDir, follows_xdg_data_home_then_home) {
    struct Case {
        const char* name;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // Only an absolute XDG_DATA_HOME is used as it stands; "relative/xdg" falls back to HOME,
    // giving /home/ava/.local/share.
    const Case cases[] = {
        {"xdg_absolute", "/data/xdg", "/home/ava", "/data/xdg"},
        {"xdg_relative_is_ignored", "relative/xdg", "/home/ava", "/home/ava/.local/share"},
        {"xdg_empty", "", "/home/ava", "/home/ava/.local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        auto folder = platform::local_app_data_dir();
        ASSERT_TRUE(folder) << folder.error().message;
        EXPECT_EQ(folder->string(), c.expected);
    }
}

TEST(ExecutablePath, names_this_test_program) {
    auto path = platform::executable_path();
    ASSERT_TRUE(path) << path.error().message;
    // This is the test binary's own file name, so renaming the build target breaks the check.
    EXPECT_EQ(path->filename(), "mirrowvale_native_tests");
    EXPECT_EQ(platform::resource_dir()->string(), path->parent_path().string());
}

} // namespace
