#pragma once

// The library store's tests: a fresh HOME with no XDG_DATA_HOME, so the store finds its
// folder as it would for a new user, and a new run of the app for every test.

#include "library/library_store.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace mirrowvale::testing {

class LibraryStore : public ::testing::Test {
  protected:
    LibraryStore() { library::begin_run_for_testing(); }
    ~LibraryStore() override { library::begin_run_for_testing(); }

    TempFolder home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv no_xdg{"XDG_DATA_HOME", ""};
    platform::AppHandle app;
    std::filesystem::path folder = home.path() / ".local" / "share" / "Mirrowvale";
    std::filesystem::path file = folder / "mirrowvale-library.json";
    std::filesystem::path temporary = folder / "mirrowvale-library.json.tmp";

    library::MirrowvaleLibraryData parse(const std::string& json_text) {
        auto data = library::decode_library_data(json::Value::parse(json_text));
        EXPECT_TRUE(data) << data.error().message;
        return std::move(*data);
    }
};

} // namespace mirrowvale::testing
