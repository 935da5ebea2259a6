#include "platform/folder_picker.h"

#include "platform/process.h"

#include <string>
#include <windows.h>

namespace mirrowvale::platform {

namespace {

// Shows the Windows Forms folder dialog and prints the chosen folder without a line
// break; a cancel prints nothing. The title is the dialog's description.
std::string dialog_script(std::string_view title) {
    std::string quoted;
    for (char c : title)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return "\n"
           "Add-Type -AssemblyName System.Windows.Forms\n"
           "$dialog = New-Object System.Windows.Forms.FolderBrowserDialog\n"
           "$dialog.Description = '" +
           quoted +
           "'\n"
           "$dialog.ShowNewFolderButton = $true\n"
           "if ($dialog.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n"
           "    [Console]::Out.Write($dialog.SelectedPath)\n"
           "}\n";
}

// Windows PowerShell by its full path in the system folder. A search of the program path
// would also look in the working folder first, where any file named powershell.exe
// would then be started.
Result<std::filesystem::path> powershell_path() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return Error{"the Windows system folder could not be found"};
    return std::filesystem::path(folder) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

} // namespace

Result<FolderPickerEnd> pick_folder(std::string_view title) {
    auto program = TRY(powershell_path());
    auto run = TRY(run_to_end({program, {"-NoProfile", "-STA", "-Command", dialog_script(title)}, {}}));
    if (run.end.way == ChildEnd::Way::Exited && run.end.number == 0)
        return FolderPickerEnd{FolderPickerEnd::Way::Answered, std::move(run.out)};
    return FolderPickerEnd{FolderPickerEnd::Way::Failed, std::move(run.err)};
}

} // namespace mirrowvale::platform
