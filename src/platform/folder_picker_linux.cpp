#include "platform/folder_picker.h"

#include "platform/process.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <vector>

namespace mirrowvale::platform {

namespace {

struct PickerProgram {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // The exit code by which the program reports a cancel. Without one, only an answer
    // that prints nothing counts as a cancel.
    std::optional<int> cancel_exit_code;
};

// zenity and kdialog both end with 1 when the user cancels or closes the dialog.
constexpr int kDialogCancelExitCode = 1;

// The full path of an executable file of that name in a folder of the program search
// path. Relative folders are skipped, so the working folder can never supply the program;
// the program is then started by that full path, never looked up again.
std::optional<std::filesystem::path> find_program(std::string_view name) {
    const char* search = std::getenv("PATH");
    std::string_view folders = search && *search ? search : "/usr/bin:/bin";
    while (!folders.empty()) {
        const size_t colon = folders.find(':');
        const std::filesystem::path folder(folders.substr(0, colon));
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (!folder.is_absolute())
            continue;
        auto candidate = folder / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Result<PickerProgram> picker_program(std::string_view title) {
    // Tests name a stand-in program here; it is started directly, like the real dialogs.
    if (const char* named = std::getenv(kFolderPickerOverride); named && *named) {
        const std::filesystem::path program(named);
        if (!program.is_absolute())
            return Error{std::string(kFolderPickerOverride) +
                         " must name the dialog program by its full path"};
        return PickerProgram{program, {}, std::nullopt};
    }
    if (auto zenity = find_program("zenity"))
        return PickerProgram{*zenity,
                             {"--file-selection", "--directory", "--title=" + std::string(title)},
                             kDialogCancelExitCode};
    if (auto kdialog = find_program("kdialog"))
        return PickerProgram{
            *kdialog, {"--title", std::string(title), "--getexistingdirectory"}, kDialogCancelExitCode};
    return Error{"neither zenity nor kdialog is installed; install one of them to choose a folder"};
}

} // namespace

Result<FolderPickerEnd> pick_folder(std::string_view title) {
    auto picker = TRY(picker_program(title));
    auto run = TRY(run_to_end({picker.program, picker.arguments, {}}));
    const bool exited = run.end.way == ChildEnd::Way::Exited;
    if (exited && run.end.number == 0)
        return FolderPickerEnd{FolderPickerEnd::Way::Answered, std::move(run.out)};
    if (exited && picker.cancel_exit_code == run.end.number)
        return FolderPickerEnd{FolderPickerEnd::Way::Cancelled, {}};
    return FolderPickerEnd{FolderPickerEnd::Way::Failed, std::move(run.err)};
}

} // namespace mirrowvale::platform
