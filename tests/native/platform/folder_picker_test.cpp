/*
 * Runs the export folder picker against small shell scripts that stand in for the dialog program
 * and compares its answer as one string. A case writes its script, sets the environment, calls
 * choose_export_folder and passes the result through outcome_of. The first two tests name the
 * program through the override variable, while the last one leaves the choice to a search path
 * built from temporary folders.
 */
#include "exchange/export_folder.h"
#include "platform/folder_picker.h"
#include "support/library_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace mirrowvale;
using namespace mirrowvale::testing;
namespace fs = std::filesystem;

namespace {

// Expected failures start with this text, followed by ": " and a cause, or by a bare "." when the
// program gave no usable one.
const std::string kPickerFailed = "Mirrowvale could not open the export folder picker";

// A shell script with the given body, executable unless told otherwise.
fs::path write_program(const fs::path& path, const std::string& body,
                       fs::perms mode = fs::perms::owner_all | fs::perms::group_exec) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    // The mode is set after the text is written, since a file that is already read-only could not
    // be opened for writing. It replaces the permission bits the file was created with.
    fs::permissions(path, mode);
    return path;
}

// The folder the dialog chose, "null" for a cancel, or the failure's message.
std::string outcome_of(const Result<std::optional<std::string>>& chosen) {
    // The failure is ruled out first, because the inner optional exists only on success. A folder
    // spelled "null" would look like a cancel here.
    if (!chosen)
        return chosen.error().message;
    return chosen->value_or("null");
}

TEST(ExportFolderPicker, stand_in_program_answers_are_read_as_folder_cancel_or_failure) {
    struct Case {
        const char* name;
        std::string script;
        std::string expected;
    };
    // Doubled backslashes leave the escapes to the shell's printf: \303 becomes the single byte
    // C3, which opens a UTF-8 sequence that never ends, so U+FFFD (EF BF BD) is expected in its
    // place. The 300000 bytes on standard error exceed a default Linux pipe buffer of 64 KiB, so a
    // reader that emptied standard output first would wait forever. Exit code 0 with blank output
    // means a cancel, and any other end is a failure whatever was printed as a folder.
    const std::vector<Case> cases = {
        {"chosen_folder", "printf '%s\\n' '/home/user/My Exports'", "/home/user/My Exports"},
        {"chosen_folder_in_white_space", "printf '  /srv/exports \\r\\n\\n'", "/srv/exports"},
        {"markup_in_the_folder_is_only_text", "printf '/tmp/<img src=x onerror=alert(1)>'",
         "/tmp/<img src=x onerror=alert(1)>"},
        {"invalid_utf8_replaced", "printf '/tmp/caf\\303'", "/tmp/caf\xEF\xBF\xBD"},
        {"warnings_on_standard_error_of_a_success_ignored", "echo 'Gtk-WARNING' >&2; echo /srv", "/srv"},
        {"large_output_on_both_streams", "head -c 300000 /dev/zero | tr '\\0' w >&2; echo /srv", "/srv"},
        {"cancel_prints_nothing", "exit 0", "null"},
        {"cancel_prints_only_white_space", "printf ' \\n\\t'", "null"},
        {"failure_with_text", "echo '  the display is not available ' >&2; exit 3",
         kPickerFailed + ": the display is not available"},
        {"failure_with_only_white_space", "printf ' \\n' >&2; exit 3", kPickerFailed + "."},
        {"failure_without_text", "exit 2", kPickerFailed + "."},
        {"output_of_a_failure_is_not_a_folder", "echo /srv; exit 1", kPickerFailed + "."},
        {"killed_by_a_signal", "kill -9 $$", kPickerFailed + "."},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is also the script's file name in the shared folder, so names must be
        // unique and contain no slash.
        const auto program = write_program(folder.path() / c.name, c.script);
        ScopedEnv picker(platform::kFolderPickerOverride, program.string());
        EXPECT_EQ(outcome_of(exchange::choose_export_folder()), c.expected);
    }
}

TEST(ExportFolderPicker, stand_in_program_that_cannot_start_is_reported) {
    // Declared before the table, whose rows build paths in this folder and write the "plain"
    // script while they are initialised.
    TempFolder folder;
    struct Case {
        const char* name;
        std::string program;
        std::string expected;
    };
    // Relative names are refused with a message about the variable. The full paths get as far as
    // the system, whose error is passed on: 2 for a missing file, 13 for a file without execute
    // permission and also for a directory.
    const std::vector<Case> cases = {
        {"relative_path", "picker.sh",
         kPickerFailed + ": MIRROWVALE_FOLDER_PICKER must name the dialog program by its full path"},
        {"traversal_relative_path", "../../bin/true",
         kPickerFailed + ": MIRROWVALE_FOLDER_PICKER must name the dialog program by its full path"},
        {"missing_program", (folder.path() / "missing").string(),
         kPickerFailed + ": No such file or directory (os error 2)"},
        {"not_executable",
         write_program(folder.path() / "plain", "echo /srv", fs::perms::owner_read).string(),
         kPickerFailed + ": Permission denied (os error 13)"},
        {"a_folder", folder.path().string(), kPickerFailed + ": Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv picker(platform::kFolderPickerOverride, c.program);
        EXPECT_EQ(outcome_of(exchange::choose_export_folder()), c.expected);
    }
}

// The system's dialog programs, found through the program search path: the tests put
// stand-ins named zenity and kdialog into folders of their own and name only those.
TEST(ExportFolderPicker, system_dialog_is_found_by_full_path_and_given_its_arguments) {
    struct Program {
        const char* folder; // "bin", "other" or "relative" (the last is named without its full path)
        const char* name;
        std::string script;
    };
    struct Case {
        const char* name;
        std::vector<Program> programs;
        std::string expected;
        std::string expected_arguments; // one a line, or empty when no stand-in ran
    };
    const std::string zenity_arguments =
        "--file-selection\n--directory\n--title=Choose Mirrowvale export folder\n";
    const std::string kdialog_arguments =
        "--title\nChoose Mirrowvale export folder\n--getexistingdirectory\n";
    const std::string record = "printf '%s\\n' \"$@\" > \"$ARGUMENTS_FILE\"; ";
    // Exit code 1 from zenity counts as a cancel even with warnings on standard error, unlike in
    // the override cases, where it is a failure; 255 with text is a failure here too. The scripts
    // keep to printf, echo and exit, which the shell has built in, because the search path set
    // below has no system folders.
    const std::vector<Case> cases = {
        {"zenity_chosen", {{"bin", "zenity", record + "echo /srv/zenity"}}, "/srv/zenity", zenity_arguments},
        {"zenity_cancel", {{"bin", "zenity", record + "exit 1"}}, "null", zenity_arguments},
        {"zenity_cancel_with_warnings",
         {{"bin", "zenity", record + "echo Gtk-WARNING >&2; exit 1"}},
         "null",
         zenity_arguments},
        {"zenity_failure",
         {{"bin", "zenity", record + "echo 'cannot open display' >&2; exit 255"}},
         kPickerFailed + ": cannot open display",
         zenity_arguments},
        {"kdialog_when_zenity_is_missing",
         {{"bin", "kdialog", record + "echo /srv/kdialog"}},
         "/srv/kdialog",
         kdialog_arguments},
        {"zenity_preferred_over_kdialog",
         {{"other", "kdialog", record + "echo /srv/kdialog"}, {"bin", "zenity", record + "echo /srv/zenity"}},
         "/srv/zenity",
         zenity_arguments},
        {"first_folder_of_the_search_path_wins",
         {{"bin", "zenity", record + "echo /srv/first"}, {"other", "zenity", record + "echo /srv/second"}},
         "/srv/first",
         zenity_arguments},
        {"relative_search_folder_skipped",
         {{"relative", "zenity", record + "echo /srv/planted"}},
         kPickerFailed + ": neither zenity nor kdialog is installed; install one of them to choose a folder",
         ""},
        {"neither_installed",
         {},
         kPickerFailed + ": neither zenity nor kdialog is installed; install one of them to choose a folder",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        for (const char* folder : {"bin", "other", "relative"})
            fs::create_directory(root.path() / folder);
        for (const auto& program : c.programs)
            write_program(root.path() / program.folder / program.name, program.script);
        const auto arguments_file = root.path() / "arguments.txt";
        ScopedEnv arguments("ARGUMENTS_FILE", arguments_file.string());
        ScopedEnv no_override(platform::kFolderPickerOverride, "");
        // The relative entry would name the stand-in from a working folder of root; it must
        // never be searched, whatever the working folder is.
        ScopedEnv path("PATH",
                       "relative:" + (root.path() / "bin").string() + ":" + (root.path() / "other").string());
        // The working folder belongs to the whole process, so it is put back before the checks and
        // before root is removed.
        const auto previous_folder = fs::current_path();
        fs::current_path(root.path());
        const auto outcome = outcome_of(exchange::choose_export_folder());
        fs::current_path(previous_folder);
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(fs::exists(arguments_file) ? read_file(arguments_file) : "", c.expected_arguments);
    }
}

} // namespace
