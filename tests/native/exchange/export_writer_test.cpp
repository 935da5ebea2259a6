/*
 * Runs write_export_file against real folders, files and links below a temporary root. The
 * function takes the folder text, a file name and the contents, and gives back the written path or
 * a message; the tests compare that answer with what is then on disk. They cover refusals, exact
 * bytes and paths, file modes, links in the way of the export, and writes that fail. After
 * refusals and failures they also check that the folder holds nothing new, since a correct message
 * alone would not show that.
 */
#include "exchange/export_writer.h"
#include "support/file_limits.h"
#include "support/library_fixture.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace mirrowvale;
using namespace mirrowvale::testing;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

const std::string kNoFolder = "Mirrowvale does not have an export folder selected.";
const std::string kFolderNotFound =
    "Mirrowvale could not find the selected export folder. Choose a new export "
    "folder or reset to the normal download behavior.";
const std::string kNotAFolder = "Mirrowvale's selected export path is not a folder.";
const std::string kUnsafeName = "Mirrowvale could not prepare a safe export filename.";
// Only a prefix: the system's description of the cause follows it.
const std::string kWriteFailed = "Mirrowvale could not write the exported file: ";

// Directory iteration has no fixed order, so the names are sorted to make them comparable with a
// list. Hidden files are included, which lets a leftover temporary file show up; subfolders are
// listed but not entered.
std::vector<std::string> entry_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary folder holding an export folder, a plain file, a link to each, a dangling
// link and a folder outside the export folder that links inside it point to.
class ExportWriter : public ::testing::Test {
  protected:
    ExportWriter() {
        fs::create_directory(exports);
        fs::create_directory(outside);
        write_file(root.path() / "plain.txt", "plain");
        fs::create_directory_symlink(exports, root.path() / "link-to-exports");
        fs::create_symlink(root.path() / "plain.txt", root.path() / "link-to-plain");
        fs::create_symlink(root.path() / "missing", root.path() / "dangling");
    }

    // An empty name gives the root with a separator at its end, which the doubled_separator row
    // uses: adding "/exports" to it yields two slashes in a row.
    std::string under_root(const std::string& name) const { return (root.path() / name).string(); }

    // Must stay declared before exports and outside, because members are initialised in this order
    // and both paths are built from it.
    TempFolder root;
    const fs::path exports = root.path() / "exports";
    const fs::path outside = root.path() / "outside";
};

TEST_F(ExportWriter, refusals_come_in_order_with_their_messages_and_write_nothing) {
    struct Case {
        const char* name;
        std::string folder;
        std::string file_name;
        std::string expected;
    };
    const std::string folder = exports.string();
    // The folder is judged before the name: a missing folder combined with ".." reports the
    // folder. The s suffix keeps the NUL and what follows it in the string. Cut at the NUL,
    // folder_with_nul_naming_another would name the existing export folder and "a.json\0.exe"
    // would pass as "a.json", so both rows prove that the whole text is checked.
    const std::vector<Case> cases = {
        {"empty_folder_text", "", "a.json", kNoFolder},
        {"folder_of_unicode_white_space", " \t\n\u00a0\u3000 ", "a.json", kNoFolder},
        {"missing_folder", under_root("missing"), "a.json", kFolderNotFound},
        {"dangling_link_as_folder", under_root("dangling"), "a.json", kFolderNotFound},
        {"folder_with_nul_naming_another", folder + "\0/sub"s, "a.json", kFolderNotFound},
        {"invalid_utf8_folder_that_does_not_exist", under_root("caf\xC3"), "a.json", kFolderNotFound},
        {"missing_folder_checked_before_the_name", under_root("missing"), "..", kFolderNotFound},
        {"plain_file_as_folder", under_root("plain.txt"), "a.json", kNotAFolder},
        {"link_to_a_plain_file_as_folder", under_root("link-to-plain"), "a.json", kNotAFolder},
        {"empty_name", folder, "", kUnsafeName},
        {"name_of_white_space", folder, " \t\u2003", kUnsafeName},
        {"current_folder", folder, ".", kUnsafeName},
        {"parent_folder", folder, "..", kUnsafeName},
        {"parent_folder_in_white_space", folder, " .. ", kUnsafeName},
        {"traversal_with_slash", folder, "../outside/a.json", kUnsafeName},
        {"traversal_with_backslash", folder, "..\\outside\\a.json", kUnsafeName},
        {"absolute_path_as_name", folder, "/etc/passwd", kUnsafeName},
        {"name_in_a_subfolder", folder, "sub/a.json", kUnsafeName},
        {"nul_cutting_the_name_short", folder, "a.json\0.exe"s, kUnsafeName},
        {"nul_alone", folder, "\0"s, kUnsafeName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = exchange::write_export_file(c.folder, c.file_name, "{}");
        ASSERT_FALSE(written) << "wrote " << *written;
        EXPECT_EQ(written.error().message, c.expected);
        // Nothing else in this test writes to either folder, so both must still be empty after
        // each row.
        EXPECT_TRUE(fs::is_empty(exports)) << "a refused export left a file in the folder";
        EXPECT_TRUE(fs::is_empty(outside)) << "a refused export left a file outside the folder";
    }
}

TEST_F(ExportWriter, written_file_holds_the_exact_bytes_at_the_replied_path) {
    struct Case {
        const char* name;
        std::string folder;
        std::string file_name;
        std::string contents;
        std::string expected_path;
    };
    const std::string folder = exports.string();
    const std::string utf8_text = "{\"name\": \"Zoë 🌙\", \"note\": \"<script>alert(1)</script>\"}\r\n";
    // The replied path is the trimmed folder joined to the trimmed name and is otherwise left as
    // given: a link is not resolved and a doubled separator stays, while a trailing one is not
    // doubled. Full stops are refused only as the exact names "." and "..", so "..." and
    // "..hidden" are ordinary files. Names and contents that are not valid UTF-8 pass through byte
    // for byte.
    const std::vector<Case> cases = {
        {"plain_name", folder, "Ava.json", utf8_text, folder + "/Ava.json"},
        {"folder_and_name_trimmed", "  " + folder + "\t", "\u00a0Ava.txt \n", "transcript",
         folder + "/Ava.txt"},
        {"trailing_separator", folder + "/", "a.json", "{}", folder + "/a.json"},
        {"doubled_separator", under_root("") + "/exports", "b.json", "{}",
         under_root("") + "/exports/b.json"},
        {"folder_through_a_link", under_root("link-to-exports"), "c.json", "{}",
         under_root("link-to-exports") + "/c.json"},
        {"several_full_stops", folder, "Mr. ...json", "{}", folder + "/Mr. ...json"},
        {"leading_full_stops", folder, "..hidden", "x", folder + "/..hidden"},
        {"three_full_stops", folder, "...", "x", folder + "/..."},
        {"markup_in_name", folder, "<b>&'\".json", "x", folder + "/<b>&'\".json"},
        {"invalid_utf8_name", folder, "caf\xC3.json", "x", folder + "/caf\xC3.json"},
        {"empty_contents", folder, "empty.txt", "", folder + "/empty.txt"},
        {"contents_with_nul_and_invalid_utf8", folder, "bytes.bin", "a\0b\xFF\xC3"s, folder + "/bytes.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = exchange::write_export_file(c.folder, c.file_name, c.contents);
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(*written, c.expected_path);
        EXPECT_EQ(read_file(*written), c.contents);
        // symlink_status looks at the entry itself, so a link to a regular file would not pass.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*written)));
    }
    for (const auto& name : entry_names(exports))
        EXPECT_FALSE(name.starts_with(".mirrowvale-export-")) << "temporary file left behind: " << name;
    // Holds because the rows use different file names and the linked folder leads to the same
    // place. A new row that repeats a name would break the count.
    EXPECT_EQ(entry_names(exports).size(), cases.size());
}

TEST_F(ExportWriter, existing_file_is_replaced_and_keeps_its_mode_while_a_new_one_is_readable) {
    const auto existing = exports / "Ava.json";
    // The old text is longer than the new one, so an overwrite that did not cut the file would
    // leave a tail behind.
    write_file(existing, "an older export that was longer");
    fs::permissions(existing, kOwnerOnly);
    // With this mask a newly created file normally gets no rights for group or others. The new
    // export is still expected to be readable by them, so its mode cannot simply follow from the
    // mask.
    ScopedUmask umask(077);

    auto replaced = exchange::write_export_file(exports.string(), "Ava.json", "new");
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(read_file(existing), "new");
    EXPECT_EQ(mode_of(existing), kOwnerOnly);

    auto created = exchange::write_export_file(exports.string(), "Bo.json", "new");
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ(mode_of(*created), kGroupReads | fs::perms::others_read);
    EXPECT_EQ(entry_names(exports), (std::vector<std::string>{"Ava.json", "Bo.json"}));
}

TEST_F(ExportWriter, link_named_like_the_file_is_replaced_and_its_target_left_alone) {
    struct Case {
        const char* name;
        fs::path target;
        bool target_exists;
    };
    const std::vector<Case> cases = {
        {"link_to_a_file_outside", outside / "victim.json", true},
        {"dangling_link_to_outside", outside / "planted.json", false},
        {"link_to_a_folder_outside", outside, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder target already exists, and the dangling one must stay missing for its check
        // to mean anything.
        if (c.target_exists && !fs::is_directory(c.target))
            write_file(c.target, "keep");
        const auto link = exports / "export.json";
        // Clears the regular file that the previous row left under this name, since creating a
        // link fails when the name is taken. On the first pass there is nothing to remove, which
        // is not an error.
        fs::remove(link);
        fs::create_symlink(c.target, link);

        auto written = exchange::write_export_file(exports.string(), "export.json", "exported");
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << "the link was followed, not replaced";
        EXPECT_EQ(read_file(link), "exported");
        if (!c.target_exists) {
            EXPECT_FALSE(fs::exists(c.target)) << "the dangling link's target was created";
        } else if (!fs::is_directory(c.target)) {
            EXPECT_EQ(read_file(c.target), "keep");
        }
    }
    // victim.json was put there by the first row. An export that followed the link to the folder
    // would have added a second name here.
    EXPECT_EQ(entry_names(outside), (std::vector<std::string>{"victim.json"}));
}

TEST_F(ExportWriter, failed_writes_report_the_cause_and_leave_no_temporary_file) {
    fs::create_directory(exports / "taken");
    write_file(exports / "kept.json", "kept");
    struct Case {
        const char* name;
        std::string file_name;
        size_t size_limit;
        std::string expected;
    };
    // A real folder under the wanted name is an error, unlike the link to a folder above, which is
    // replaced. In the second row 1000 bytes are written under a limit of 100, so the write breaks
    // off after it has begun.
    const std::vector<Case> cases = {
        {"name_taken_by_a_folder", "taken", RLIM_INFINITY, kWriteFailed + "Is a directory (os error 21)"},
        {"disk_full_part_way", "kept.json", 100, kWriteFailed + "File too large (os error 27)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda ends the life of the limit object before the checks run, so it spans only the
        // export itself.
        auto written = [&] {
            ScopedFileSizeLimit limit(c.size_limit);
            return exchange::write_export_file(exports.string(), c.file_name, std::string(1000, 'x'));
        }();
        ASSERT_FALSE(written) << "wrote " << *written;
        EXPECT_EQ(written.error().message, c.expected);
        EXPECT_EQ(entry_names(exports), (std::vector<std::string>{"kept.json", "taken"}));
        // The old contents survive a write that broke off, so the new bytes must not go into the
        // existing file before they are complete.
        EXPECT_EQ(read_file(exports / "kept.json"), "kept");
    }
}

} // namespace
