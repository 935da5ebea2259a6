#include "library/library_store.h"

#include "config/app_identity.h"
#include "platform/atomic_replace.h"
#include "platform/files.h"
#include "json/utf8.h"

#include <new>

namespace mirrowvale::library {

namespace {

Error failure(std::string_view sentence, const Error& cause) {
    return Error{std::string(sentence) + cause.message};
}

std::string describe_invalid_utf8(std::string_view text, size_t offset) {
    auto position = json::position_at(text, offset + 1);
    return "stream did not contain valid UTF-8 at line " + std::to_string(position.line) + " column " +
           std::to_string(position.column);
}

} // namespace

Result<std::filesystem::path> library_file_path(const platform::AppHandle& app) {
    auto base = app.paths.local_app_data();
    if (!base)
        return failure("Mirrowvale could not find its Windows app-data folder: ", base.error());
    auto folder = *base / config::kAppIdentifier;
    if (auto created = platform::create_folders(folder); !created)
        return failure("Mirrowvale could not create its library folder: ", created.error());
    return folder / kLibraryFileName;
}

Result<LibraryLoadResult> load_app_data(const platform::AppHandle& app) {
    auto path = library_file_path(app);
    if (!path)
        return path.error();
    constexpr std::string_view unreadable = "Mirrowvale could not read its saved library file: ";

    // Only a file that is truly absent means "no library yet". Any other failure is
    // reported, so that a first save can never write an empty library over a real one.
    auto state = platform::probe_path(*path);
    if (!state)
        return failure(unreadable, state.error());
    if (*state == platform::PathState::Missing)
        return LibraryLoadResult{};

    auto text = platform::read_whole_file(*path);
    if (!text)
        return failure(unreadable, text.error());
    if (auto bad = json::find_invalid_utf8(*text))
        return failure(unreadable, Error{describe_invalid_utf8(*text, *bad)});

    auto data = parse_library_file(*text);
    if (!data)
        return failure("Mirrowvale's saved library file is unreadable. It was not changed: ", data.error());
    return LibraryLoadResult{true, std::move(*data)};
}

Result<void> save_app_data(const platform::AppHandle& app, const MirrowvaleLibraryData& data) {
    auto path = library_file_path(app);
    if (!path)
        return path.error();

    std::string text;
    try {
        text = format_library_file(data);
    } catch (const std::bad_alloc&) {
        return Error{"Mirrowvale could not prepare its library data for saving: out of memory"};
    }

    auto temporary = *path;
    temporary.replace_extension("json.tmp");
    // A partial temporary file left by a failed write is simply overwritten by the next save.
    if (auto written = platform::write_file_durably(temporary, text); !written)
        return failure("Mirrowvale could not write its temporary library file: ", written.error());

    if (auto replaced = platform::replace_file(temporary, *path); !replaced) {
        (void)platform::remove_file(temporary);
        return failure("Mirrowvale could not replace its saved library file: ", replaced.error());
    }
    return {};
}

} // namespace mirrowvale::library
