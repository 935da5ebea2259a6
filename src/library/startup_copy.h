#pragma once

// The start-up copy. The page normalises the library when the app starts and saves it at
// once, and that first save can drop what the page does not know: lorebook entries past
// its limit, keys a newer version wrote. So before the first save of a run rewrites the
// library file with a different document, the file's bytes are kept beside it, and only
// the newest few of those copies stay.

#include "platform/result.h"
#include "json/writer.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirrowvale::library {

inline constexpr size_t kStartupCopiesKept = 5;

// "mirrowvale-library.before-start-20260102-030405.json" for a copy made at that UTC
// second; the second and later copies of the same second add "-2", "-3", ... before ".json".
std::string startup_copy_name(std::chrono::system_clock::time_point when, int counter);

// True when both texts hold the same JSON document: the parsed values are compared, so
// key order and white space don't count. A text that can't be read is different.
bool same_document(std::string_view old_text, std::string_view new_text);

// The document about to replace the library file: its text, and the record's fields the
// text was written from, or none when the text did not come from values (a save written
// as the page sent it); then the text is read to compare it, from where it lies when
// `readable_past_end` leaves the reader its padding.
struct NextDocument {
    std::string_view text;
    std::span<const json::Field> fields;
    size_t readable_past_end = 0;
};

// When `existing_file` holds a document other than `next`, keeps its bytes, byte for byte,
// in `folder` under the name for `now`, readable by the owner only, and then removes all but
// the newest copies. A file already readable by its owner only gets the copy's name as a
// second link where the system allows, since its bytes never change again: the library file
// is only ever replaced by a rename. Fails when the copy can't be made; a copy that can't
// be removed is simply kept.
Result<void> keep_startup_copy(const std::filesystem::path& existing_file,
                               const std::filesystem::path& folder, const NextDocument& next,
                               std::chrono::system_clock::time_point now);

// The same for a file whose bytes the caller has read already, with the reader's padding
// in their spare capacity.
Result<void> keep_startup_copy(const std::filesystem::path& existing_file, const std::string& existing_bytes,
                               const std::filesystem::path& folder, const NextDocument& next,
                               std::chrono::system_clock::time_point now);

// Gives a file only its owner may read and write the copy's name for `now` in `folder` as a
// second link, before anyone knows whether the copy is needed, and returns the copy's path;
// nothing, with no copy made, for any other file or where the system makes no such link,
// and then keep_startup_copy decides and copies. The copy costs nothing to make, so the
// first save can replace the library file at once and settle_linked_copy decides later.
Result<std::optional<std::filesystem::path>> link_startup_copy(const std::filesystem::path& existing_file,
                                                               const std::filesystem::path& folder,
                                                               std::chrono::system_clock::time_point now);

// Once the new library file is in place: removes the linked copy when the new document is
// the one it holds, and otherwise all but the newest copies, as keep_startup_copy does.
void settle_linked_copy(const std::filesystem::path& copy, const NextDocument& next);

} // namespace mirrowvale::library
