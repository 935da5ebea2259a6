/*
 * Checks how a download gets its file name and how it moves from a temporary file to its final
 * place. safe_download_name turns a suggested name into one harmless file name, and numbered_name
 * makes the variants tried when a name is taken. begin_download prepares the folder and the
 * temporary path, after which the caller writes the data and ends with either finish_download or
 * abandon_download.
 */
#include "platform/downloads.h"
#include "support/library_fixture.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace mirrowvale;
using mirrowvale::testing::read_file;
using mirrowvale::testing::TempFolder;
using mirrowvale::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Sorts the names because a directory iterator gives them in no fixed order. Hidden files are
// listed too, so a forgotten temporary file shows up.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SafeDownloadName, keeps_a_plain_name_and_makes_the_rest_safe) {
    struct Case {
        const char* name;
        std::string suggested;
        std::string expected;
    };
    const std::string long_stem(300, 'a');
    // Separators and control bytes each become "_", and dots at the front are dropped.
    // "../../.bashrc" first becomes ".._.._.bashrc" and then "_.._.bashrc". When nothing is left,
    // the name is "download". In the last row ".mirrowvale" takes 11 bytes, so the stem is cut to
    // the limit less 11.
    const Case cases[] = {
        {"plain", "Ava_Marlow.mirrowvale", "Ava_Marlow.mirrowvale"},
        {"double stop before the extension", "Ava..mirrowvale", "Ava..mirrowvale"},
        {"spaces inside stay", "Night at the docks.txt", "Night at the docks.txt"},
        {"folder parts", "../../.bashrc", "_.._.bashrc"},
        {"absolute path", "/etc/passwd", "_etc_passwd"},
        {"backslashes", "a\\b.json", "a_b.json"},
        {"control characters", std::string("a\nb\x01\x7f.txt"), "a_b__.txt"},
        {"hidden file", ".hidden", "hidden"},
        {"only dots", "..", "download"},
        {"surrounding spaces", "  Bo.json  ", "Bo.json"},
        {"empty", "", "download"},
        {"long name keeps its extension", long_stem + ".mirrowvale",
         std::string(platform::kLongestDownloadName - 11, 'a') + ".mirrowvale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::safe_download_name(c.suggested), c.expected);
    }
}

TEST(SafeDownloadName, a_long_name_is_never_cut_inside_a_character) {
    std::string name;
    // Each é takes two bytes in UTF-8, so the stem is 400 bytes long and a cut at an odd byte
    // would split a character.
    for (int i = 0; i < 200; ++i)
        name += "\xC3\xA9"; // é
    const std::string safe = platform::safe_download_name(name + ".txt");
    EXPECT_LE(safe.size(), platform::kLongestDownloadName);
    EXPECT_TRUE(safe.ends_with(".txt"));
    // Takes off the four bytes of ".txt". The rest consists of two-byte characters, so an odd
    // length would mean that half of one was left.
    const std::string stem = safe.substr(0, safe.size() - 4);
    EXPECT_EQ(stem.size() % 2, 0u) << "every é is whole";
}

TEST(NumberedName, puts_the_number_before_the_extension) {
    struct Case {
        const char* name;
        int n;
        const char* expected;
    };
    // The number goes before the last extension only, so "archive.tar.gz" becomes "archive.tar
    // (2).gz". Zero leaves the name as it is, and a name without an extension gets the number at
    // its end.
    const Case cases[] = {
        {"Ava.mirrowvale", 0, "Ava.mirrowvale"},       {"Ava.mirrowvale", 1, "Ava (1).mirrowvale"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},   {"README", 3, "README (3)"},
        {"Ava..mirrowvale", 1, "Ava. (1).mirrowvale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::numbered_name(c.name, c.n), c.expected);
    }
}

TEST(Download, finished_file_takes_the_first_free_name_and_replaces_nothing) {
    TempFolder temp;
    const auto folder = temp.path() / "Downloads";
    // The folder is made when missing.
    auto first = platform::begin_download(folder, "Ava.mirrowvale");
    ASSERT_TRUE(first) << first.error().message;
    // The test plays the downloader and writes the data to the temporary path itself.
    write_file(first->temporary, "first");
    // A file of that name and its first copy appear while the download runs.
    write_file(folder / "Ava.mirrowvale", "kept");
    // Both names are taken after begin_download has returned, so the free name has to be chosen at
    // the finish: the plain name and (1) are in use, which leaves (2).
    write_file(folder / "Ava (1).mirrowvale", "kept too");
    auto saved = platform::finish_download(*first);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, folder / "Ava (2).mirrowvale");
    EXPECT_EQ(read_file(*saved), "first");
    EXPECT_EQ(read_file(folder / "Ava.mirrowvale"), "kept");
    EXPECT_EQ(read_file(folder / "Ava (1).mirrowvale"), "kept too");
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{"Ava (1).mirrowvale", "Ava (2).mirrowvale", "Ava.mirrowvale"}))
        << "no temporary file is left";
}

TEST(Download, temporary_file_is_hidden_until_finished_and_gone_when_abandoned) {
    TempFolder temp;
    auto download = platform::begin_download(temp.path(), "../Bo.json");
    ASSERT_TRUE(download) << download.error().message;
    // The suggested name is made safe on the way in: "../Bo.json" becomes ".._Bo.json" and then
    // loses its leading dots, so it cannot leave the folder.
    EXPECT_EQ(download->name, "_Bo.json");
    // Being in the destination folder keeps the temporary file on the same file system as the
    // final name, so finishing needs no copy between file systems.
    EXPECT_EQ(download->temporary.parent_path(), temp.path());
    EXPECT_EQ(download->temporary.filename().string().front(), '.');
    platform::abandon_download(*download);
    EXPECT_TRUE(names_in(temp.path()).empty());
}

TEST(Download, folder_that_cannot_be_made_is_refused_with_the_reason) {
    TempFolder temp;
    // A regular file in the middle of the path makes creating the folder fail for every user, root
    // included, which a folder without write permission would not.
    write_file(temp.path() / "blocker", "a file where the folder should be");
    auto download = platform::begin_download(temp.path() / "blocker" / "Downloads", "Ava.mirrowvale");
    ASSERT_FALSE(download);
    // Only the part up to the colon is compared; the system's reason follows it.
    EXPECT_TRUE(download.error().message.starts_with("could not create the download folder " +
                                                     (temp.path() / "blocker" / "Downloads").string() + ": "))
        << download.error().message;
}

} // namespace
