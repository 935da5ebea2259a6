#include "library/library_store.h"

#include "config/app_identity.h"
#include "library/startup_copy.h"
#include "platform/atomic_replace.h"
#include "platform/files.h"
#include "json/ascii_text.h"
#include "json/strict_reader.h"
#include "json/utf8.h"
#include "json/valid_utf8.h"

#include <future>
#include <mutex>
#include <new>
#include <optional>

namespace mirrowvale::library {

namespace {

Error failure(std::string_view sentence, const Error& cause) {
    return Error{std::string(sentence) + cause.message};
}

// The store's process-wide state sits behind two locks. Lock order: g_save_lock, then
// g_run_lock; no code holds g_run_lock while it takes g_save_lock.
//
// g_save_lock is held through a whole save, from finding the path to the rename, so saves
// called from different threads run one after another: two saves never write the temporary
// file at once, and the library file ends as the save that took the lock last left it. It is
// taken before the text is built, so only one pretty text of the library is in memory at a
// time. Loads take no lock: the file is only ever replaced by a rename, so a load opens
// either the previous complete file or the new one.
std::mutex g_save_lock;

// Whether this run has got past its first save, and the clock that names start-up copies.
// g_run_lock guards both and is held through the start-up copy, so that two first saves
// can't both decide on one.
std::mutex g_run_lock;
bool g_first_save_done = false;
CopyClock g_copy_clock = nullptr;

std::chrono::system_clock::time_point copy_time() {
    return g_copy_clock ? g_copy_clock() : std::chrono::system_clock::now();
}

constexpr std::string_view kNoCopy = "Mirrowvale could not keep a copy of your library before updating it: ";

// Only the first save of a run can keep a copy. The run counts as past its first save
// once the copy is made or found unneeded, so a save that failed to make one tries again.
// `keep` makes the copy where one is needed.
template <typename KeepCopy>
Result<void> before_first_save(const platform::Replacement& replacement, KeepCopy keep) {
    std::lock_guard lock(g_run_lock);
    if (g_first_save_done)
        return {};
    if (replacement.replaces_existing_file) {
        if (auto kept = keep(); !kept)
            return failure(kNoCopy, kept.error());
    }
    g_first_save_done = true;
    return {};
}

Result<void> keep_copy_before_first_save(const platform::Replacement& replacement,
                                         const std::filesystem::path& folder, const NextDocument& next) {
    return before_first_save(
        replacement, [&] { return keep_startup_copy(replacement.target, folder, next, copy_time()); });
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

namespace {

// The library file's text, checked to be UTF-8 and read with room for the readers past its
// end; nothing when there is no library file yet.
Result<std::optional<std::string>> read_library_text(const std::filesystem::path& path) {
    constexpr std::string_view unreadable = "Mirrowvale could not read its saved library file: ";

    // Only a file that is truly absent means "no library yet". Any other failure is
    // reported, so that a first save can never write an empty library over a real one.
    auto state = platform::probe_path(path);
    if (!state)
        return failure(unreadable, state.error());
    if (*state == platform::PathState::Missing)
        return std::optional<std::string>();

    auto text = platform::read_whole_file(path, json::kReadPadding);
    if (!text)
        return failure(unreadable, text.error());
    // The fast check passes nearly every file; the byte-by-byte scan only finds where a
    // file that fails it breaks.
    if (!json::is_valid_utf8(*text)) {
        if (auto bad = json::find_invalid_utf8(*text))
            return failure(unreadable, Error{describe_invalid_utf8(*text, *bad)});
    }
    return std::optional<std::string>(std::move(*text));
}

Result<MirrowvaleLibraryData> parse_library_text(const std::string& text) {
    auto data = parse_library_file(text);
    if (!data)
        return failure("Mirrowvale's saved library file is unreadable. It was not changed: ", data.error());
    return std::move(*data);
}

Result<std::string> load_reply_from(const std::filesystem::path& path) {
    auto text = TRY(read_library_text(path));
    if (!text)
        return format_load_result(LibraryLoadResult{});
    if (make_load_result_in_place(*text))
        return std::move(*text);
    return format_load_result(LibraryLoadResult{true, TRY(parse_library_text(*text))});
}

// The load's reply read ahead (see read_load_reply_ahead), with the stamp the file had all
// the while it was read; nothing when the reading failed or the file changed meanwhile.
struct ReplyReadAhead {
    std::optional<platform::FileStamp> stamp;
    std::string reply;
};
using ReadAhead = std::optional<ReplyReadAhead>;

std::mutex g_ahead_lock;
std::future<ReadAhead> g_ahead;

// The window hands the page its reply in ASCII alone (see json::make_ascii), so it is made
// so here, while the window starts, rather than once the page has asked for it.
ReadAhead read_reply_ahead(const std::filesystem::path& path) {
    auto before = platform::file_stamp(path);
    if (!before)
        return std::nullopt;
    auto reply = load_reply_from(path);
    auto after = platform::file_stamp(path);
    if (!reply || !after || *after != *before)
        return std::nullopt;
    json::make_ascii(*reply);
    return ReplyReadAhead{*before, std::move(*reply)};
}

// The reply read ahead, once, for the first load after it: only while the file still has
// the stamp it had when it was read.
std::optional<std::string> take_reply_read_ahead(const std::filesystem::path& path) {
    std::future<ReadAhead> ahead;
    {
        std::lock_guard lock(g_ahead_lock);
        ahead = std::move(g_ahead);
    }
    if (!ahead.valid())
        return std::nullopt;
    auto read = ahead.get();
    auto now = platform::file_stamp(path);
    if (!read || !now || *now != read->stamp)
        return std::nullopt;
    return std::move(read->reply);
}

} // namespace

Result<LibraryLoadResult> load_app_data(const platform::AppHandle& app) {
    auto text = TRY(read_library_text(TRY(library_file_path(app))));
    if (!text)
        return LibraryLoadResult{};
    return LibraryLoadResult{true, TRY(parse_library_text(*text))};
}

Result<std::string> load_app_data_reply(const platform::AppHandle& app) {
    auto path = TRY(library_file_path(app));
    if (auto ahead = take_reply_read_ahead(path))
        return std::move(*ahead);
    return load_reply_from(path);
}

void read_load_reply_ahead(const platform::AppHandle& app) {
    auto path = library_file_path(app);
    if (!path)
        return;
    std::lock_guard lock(g_ahead_lock);
    g_ahead = std::async(std::launch::async, [path = *path] { return read_reply_ahead(path); });
}

namespace {

constexpr std::string_view kNotReplaced = "Mirrowvale could not replace its saved library file: ";

// Writes the new text beside the library file and puts it in its place. A failed write
// removes its partial temporary file itself; one left by a crash is simply overwritten by
// the next save.
template <typename Text>
Result<void> write_and_replace(const platform::Replacement& replacement, const Text& text) {
    if (auto written = platform::write_file_durably(replacement.temporary, text, replacement.mode,
                                                    platform::IfExists::Truncate);
        !written)
        return failure("Mirrowvale could not write its temporary library file: ", written.error());

    if (auto replaced = platform::replace_file(replacement.temporary, replacement.target); !replaced) {
        (void)platform::remove_file(replacement.temporary);
        return failure(kNotReplaced, replaced.error());
    }
    return {};
}

// A library file that is a symbolic link is replaced where the link leads, so the link stays
// a link; the start-up copies stay in the library's own folder.
Result<platform::Replacement> plan_library_replacement(const std::filesystem::path& path) {
    auto replacement = platform::plan_replacement(path);
    if (!replacement)
        return failure(kNotReplaced, replacement.error());
    return std::move(*replacement);
}

bool first_save_done() {
    std::lock_guard lock(g_run_lock);
    return g_first_save_done;
}

// The pieces put together, with the reader's padding after them.
std::string joined_text(const json::TextPieces& text) {
    size_t size = 0;
    for (auto piece : text.pieces)
        size += piece.size();
    std::string joined;
    joined.reserve(size + json::kReadPadding);
    for (auto piece : text.pieces)
        joined.append(piece);
    return joined;
}

// A start-up copy linked before the run's first save is decided on once that save is done,
// on a thread of its own, so the page does not wait for the two texts to be compared.
std::mutex g_decision_lock;
std::future<void> g_copy_decision;

// The new library file is read there through a descriptor opened before any later save can
// replace it. A copy whose new file can't be read is simply kept.
void decide_on_copy_later(std::filesystem::path copy, platform::UniqueFd new_file) {
    std::lock_guard lock(g_decision_lock);
    g_copy_decision = std::async(std::launch::async, [copy = std::move(copy), file = std::move(new_file)] {
        auto text = platform::read_whole_file(file, json::kReadPadding);
        if (text)
            settle_linked_copy(copy, NextDocument{*text, {}, text->capacity() - text->size()});
    });
}

using LinkedCopy = std::optional<std::filesystem::path>;

// The start-up copy before a save written as the page sent it. A file that already holds
// exactly the new bytes, as every file this store wrote and nobody changed does, settles it
// without the text being read. A file only its owner may read and write gets the copy as a
// second link, returned to be decided on once the save is done. Any other is read and
// compared with the text put together, which is done meanwhile. Called with g_save_lock
// held, so no other save can get past the first meanwhile.
Result<LinkedCopy> keep_copy_before_first_save(const platform::Replacement& replacement,
                                               const std::filesystem::path& folder,
                                               const json::TextPieces& text) {
    const auto holds_the_new_bytes = [&] {
        auto same = platform::file_holds(replacement.target, text.pieces);
        return same && *same;
    };
    if (first_save_done() || !replacement.replaces_existing_file || holds_the_new_bytes()) {
        TRY(before_first_save(replacement, [] { return Result<void>(); }));
        return LinkedCopy();
    }

    LinkedCopy linked;
    TRY(before_first_save(replacement, [&]() -> Result<void> {
        linked = TRY(link_startup_copy(replacement.target, folder, copy_time()));
        if (linked)
            return {};
        auto joining = std::async(std::launch::async, [&text] { return joined_text(text); });
        auto existing = platform::read_whole_file(replacement.target, json::kReadPadding);
        const std::string joined = joining.get();
        if (!existing)
            return existing.error();
        const NextDocument next{joined, {}, joined.capacity() - joined.size()};
        return keep_startup_copy(replacement.target, *existing, folder, next, copy_time());
    }));
    return linked;
}

// Writes the pieces; a copy linked before is decided on against the new file once it is in
// place. After a failed write the library file is still the one the copy holds, and the copy
// simply stays.
Result<void> write_and_decide(const platform::Replacement& replacement, const json::TextPieces& text,
                              LinkedCopy linked) {
    TRY(write_and_replace(replacement, std::span<const std::string_view>(text.pieces)));
    if (linked) {
        if (auto new_file = platform::open_for_reading(replacement.target))
            decide_on_copy_later(std::move(*linked), std::move(*new_file));
    }
    return {};
}

} // namespace

Result<void> save_app_data(const platform::AppHandle& app, const MirrowvaleLibraryData& data) {
    std::lock_guard save(g_save_lock);
    auto path = TRY(library_file_path(app));

    std::string text;
    try {
        text = format_library_file(data);
    } catch (const std::bad_alloc&) {
        return Error{"Mirrowvale could not prepare its library data for saving: out of memory"};
    }

    auto replacement = TRY(plan_library_replacement(path));
    const auto fields = library_fields(data);
    TRY(keep_copy_before_first_save(replacement, path.parent_path(), NextDocument{text, fields}));
    return write_and_replace(replacement, std::string_view(text));
}

std::optional<Result<void>> save_app_data_as_sent(const platform::AppHandle& app,
                                                  std::string_view save_arguments, size_t readable_past_end) {
    std::optional<json::TextPieces> text;
    try {
        text = library_file_pieces(save_arguments, readable_past_end);
    } catch (const std::bad_alloc&) {
        return Result<void>(Error{"Mirrowvale could not prepare its library data for saving: out of memory"});
    }
    if (!text)
        return std::nullopt;

    std::lock_guard save(g_save_lock);
    auto path = library_file_path(app);
    if (!path)
        return Result<void>(path.error());
    auto replacement = plan_library_replacement(*path);
    if (!replacement)
        return Result<void>(replacement.error());
    LinkedCopy linked;
    try {
        auto kept = keep_copy_before_first_save(*replacement, path->parent_path(), *text);
        if (!kept)
            return Result<void>(kept.error());
        linked = std::move(*kept);
    } catch (const std::bad_alloc&) {
        return Result<void>(Error{std::string(kNoCopy) + "out of memory"});
    }
    return write_and_decide(*replacement, *text, std::move(linked));
}

void wait_for_startup_copy_for_testing() {
    std::future<void> pending;
    {
        std::lock_guard lock(g_decision_lock);
        pending = std::move(g_copy_decision);
    }
    if (pending.valid())
        pending.wait();
}

void begin_run_for_testing(CopyClock clock) {
    wait_for_startup_copy_for_testing();
    std::lock_guard lock(g_run_lock);
    g_first_save_done = false;
    g_copy_clock = clock;
}

} // namespace mirrowvale::library
