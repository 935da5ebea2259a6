#include "exchange/export_folder.h"

#include "platform/folder_picker.h"
#include "json/utf8.h"

namespace mirrowvale::exchange {

namespace {

constexpr std::string_view kDialogTitle = "Choose Mirrowvale export folder";
constexpr std::string_view kPickerFailed = "Mirrowvale could not open the export folder picker";

// What the dialog program printed, as text that can be shown and sent to the page.
std::string printed_text(std::string bytes) {
    const auto text = json::replace_invalid_utf8(std::move(bytes));
    return std::string(json::trim_unicode_white_space(text));
}

Error picker_failure(std::string_view cause) {
    if (cause.empty())
        return Error{std::string(kPickerFailed) + "."};
    return Error{std::string(kPickerFailed) + ": " + std::string(cause)};
}

} // namespace

Result<std::optional<std::string>> choose_export_folder() {
    auto end = platform::pick_folder(kDialogTitle);
    if (!end)
        return picker_failure(end.error().message);
    using Way = platform::FolderPickerEnd::Way;
    if (end->way == Way::Cancelled)
        return std::optional<std::string>();
    auto text = printed_text(std::move(end->text));
    if (end->way == Way::Failed)
        return picker_failure(text);
    // A dialog that was closed without a choice prints nothing.
    if (text.empty())
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
}

} // namespace mirrowvale::exchange
