#include "library/startup_copy.h"

#include "platform/files.h"
#include "json/fast_reader.h"
#include "json/strict_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <optional>
#include <tuple>
#include <vector>

namespace mirrowvale::library {

namespace {

constexpr std::string_view kCopyPrefix = "mirrowvale-library.before-start-";
constexpr std::string_view kCopySuffix = ".json";
// "YYYYMMDD-HHMMSS"
constexpr size_t kStampLength = 15;
// Far more copies than one second of saves can ask for; the bound only keeps the search finite.
constexpr int kMaxCopiesPerSecond = 100;
constexpr auto kCopyMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

struct CopyName {
    std::string name;
    std::string stamp;
    unsigned long counter;
};

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only names this store writes count as copies; anything else in the folder is the user's.
std::optional<CopyName> read_copy_name(const std::string& name) {
    std::string_view text = name;
    if (!text.starts_with(kCopyPrefix) || !text.ends_with(kCopySuffix))
        return std::nullopt;
    text = text.substr(kCopyPrefix.size(), text.size() - kCopyPrefix.size() - kCopySuffix.size());
    if (text.size() < kStampLength || !all_digits(text.substr(0, 8)) || text[8] != '-' ||
        !all_digits(text.substr(9, 6)))
        return std::nullopt;
    std::string stamp(text.substr(0, kStampLength));
    auto rest = text.substr(kStampLength);
    if (rest.empty())
        return CopyName{name, stamp, 1};
    if (rest[0] != '-' || rest.size() > 10 || !all_digits(rest.substr(1)))
        return std::nullopt;
    return CopyName{name, stamp, std::stoul(std::string(rest.substr(1)))};
}

// The copy just made always stays, also when the clock was set back since older copies
// were named; of the others only the newest stay. Removal is tidying up, so its failures
// are left alone.
void remove_older_copies(const std::filesystem::path& folder, const std::string& kept_name) {
    auto names = platform::folder_entry_names(folder);
    if (!names)
        return;
    std::vector<CopyName> copies;
    for (const auto& name : *names) {
        if (name == kept_name)
            continue;
        if (auto copy = read_copy_name(name))
            copies.push_back(std::move(*copy));
    }
    std::sort(copies.begin(), copies.end(), [](const CopyName& a, const CopyName& b) {
        return std::tie(a.stamp, a.counter) > std::tie(b.stamp, b.counter);
    });
    for (size_t i = kStartupCopiesKept - 1; i < copies.size(); ++i)
        (void)platform::remove_file(folder / copies[i].name);
}

// The first copy name for `now` that names nothing in the folder yet.
Result<std::filesystem::path> free_copy_path(const std::filesystem::path& folder,
                                             std::chrono::system_clock::time_point now) {
    for (int counter = 1; counter <= kMaxCopiesPerSecond; ++counter) {
        auto copy = folder / startup_copy_name(now, counter);
        if (TRY(platform::probe_path(copy)) == platform::PathState::Missing)
            return copy;
    }
    return Error{platform::os_error_text(EEXIST)};
}

// A file this store wrote and nothing has changed since holds the very bytes of the next
// text. Any other file is compared value by value with the record the next text was
// written from, which stops at the first difference; only a file the fast reader can't
// tell about is read whole, beside the next text.
bool file_holds(const std::string& old_text, const NextDocument& next) {
    if (old_text == next.text)
        return true;
    const size_t old_padding = old_text.capacity() - old_text.size();
    auto same = next.fields.empty()
                    ? json::texts_hold_same_value(old_text, old_padding, next.text, next.readable_past_end)
                    : json::text_holds_record(old_text, old_padding, next.fields);
    if (same)
        return *same;
    return same_document(old_text, next.text);
}

} // namespace

std::string startup_copy_name(std::chrono::system_clock::time_point when, int counter) {
    using namespace std::chrono;
    const auto second = floor<seconds>(when);
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss time{second - day};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02ld%02ld%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    std::string name = std::string(kCopyPrefix) + stamp;
    if (counter > 1)
        name += "-" + std::to_string(counter);
    return name + std::string(kCopySuffix);
}

// Each text of a large library takes a good part of the first save's time to read, so the
// two are read side by side.
bool same_document(std::string_view old_text, std::string_view new_text) {
    if (old_text == new_text)
        return true;
    auto reading_old = std::async(std::launch::async, [old_text] { return json::read_strict(old_text); });
    auto new_value = json::read_strict(new_text);
    auto old_value = reading_old.get();
    return old_value && new_value && *old_value == *new_value;
}

Result<void> keep_startup_copy(const std::filesystem::path& existing_file,
                               const std::filesystem::path& folder, const NextDocument& next,
                               std::chrono::system_clock::time_point now) {
    return keep_startup_copy(existing_file, TRY(platform::read_whole_file(existing_file, json::kReadPadding)),
                             folder, next, now);
}

Result<void> keep_startup_copy(const std::filesystem::path& existing_file, const std::string& bytes,
                               const std::filesystem::path& folder, const NextDocument& next,
                               std::chrono::system_clock::time_point now) {
    if (file_holds(bytes, next))
        return {};

    const auto copy = TRY(free_copy_path(folder, now));
    if (!TRY(platform::link_if_private(existing_file, copy)))
        TRY(platform::write_file_durably(copy, bytes, kCopyMode, platform::IfExists::Fail));
    // The copy's name must be on disk before the library file is replaced.
    TRY(platform::flush_folder(folder));
    remove_older_copies(folder, copy.filename().string());
    return {};
}

Result<std::optional<std::filesystem::path>> link_startup_copy(const std::filesystem::path& existing_file,
                                                               const std::filesystem::path& folder,
                                                               std::chrono::system_clock::time_point now) {
    auto copy = TRY(free_copy_path(folder, now));
    if (!TRY(platform::link_if_private(existing_file, copy)))
        return std::optional<std::filesystem::path>();
    // The copy's name must be on disk before the library file is replaced.
    TRY(platform::flush_folder(folder));
    return std::optional<std::filesystem::path>(std::move(copy));
}

// A copy that can't be read any more is left alone, as any copy the store did not just
// find unneeded.
void settle_linked_copy(const std::filesystem::path& copy, const NextDocument& next) {
    const auto folder = copy.parent_path();
    auto bytes = platform::read_whole_file(copy, json::kReadPadding);
    if (bytes && file_holds(*bytes, next)) {
        if (platform::remove_file(copy))
            (void)platform::flush_folder(folder);
        return;
    }
    remove_older_copies(folder, copy.filename().string());
}

} // namespace mirrowvale::library
