#pragma once

// Plain file operations with the system's error text ("No such file or directory (os
// error 2)") as the message, so callers can put it behind their own sentence.

#include "platform/result.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirrowvale::platform {

std::string os_error_text(int error_number);

enum class PathState { Present, Missing };

// Present or Missing when the system says so; any other failure to read the path's
// metadata (access denied, I/O error) is an error, never taken for "missing".
Result<PathState> probe_path(const std::filesystem::path& path);

// What tells a file's content apart without reading it: the same file (device and inode),
// the same size, and the same change times. Any write sets the status change time, which
// no program can set otherwise, and a file replaced by a rename is another inode. The one
// change a stamp can miss is a rewrite in place to the same size within the clock tick of
// the file's last change.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_seconds = 0, modified_nanoseconds = 0, changed_seconds = 0, changed_nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file a path names (links followed), or nothing when there is none.
Result<std::optional<FileStamp>> file_stamp(const std::filesystem::path& path);

// Whether the system reports an entry of any kind at the path (a folder counts too); a
// failure to look counts as no.
bool is_present(const std::filesystem::path& path);

// The string keeps at least `spare_capacity` bytes of capacity past the text, for a reader
// that reads in blocks running past the end (the JSON reader's fast path).
Result<std::string> read_whole_file(const std::filesystem::path& path, size_t spare_capacity = 0);

// Opens the file for reading. The descriptor goes on reading the very file it opened,
// whatever is later renamed over its path.
Result<UniqueFd> open_for_reading(const std::filesystem::path& path);
// The whole of an opened file from its start, as read_whole_file reads a path.
Result<std::string> read_whole_file(const UniqueFd& file, size_t spare_capacity = 0);

// Creates the folder with every missing parent; an existing folder is fine.
Result<void> create_folders(const std::filesystem::path& path);

// What writing a file does when the path already names one.
enum class IfExists { Truncate, Fail };

// Creates the file (or, with IfExists::Truncate, empties an existing one), gives it exactly
// `mode` whatever the umask before any byte is in it, writes every byte and flushes it to
// stable storage before closing, so a later rename can't expose a file whose data is still
// in flight. A failure after the file was opened removes it again, so that a full disk
// is not left holding a partial file.
Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes,
                                std::filesystem::perms mode, IfExists if_exists);
// The same for bytes in pieces, written one after the other, so a text made of pieces that
// lie in other buffers is never put together in memory first.
Result<void> write_file_durably(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                                std::filesystem::perms mode, IfExists if_exists);

// Whether the file holds exactly the pieces' bytes, one piece after another. The file is read
// a block at a time, and not at all when its length differs.
Result<bool> file_holds(const std::filesystem::path& path, std::span<const std::string_view> pieces);

// Gives the file at `existing` the second name `link_path`, after flushing its data to stable
// storage, when it is a regular file of this user's that only its owner may read and write
// (mode 0600) and the system allows the link. Fails when `link_path` already names an entry
// (a dangling link too), as creating a file there would; false for anything else, including
// a file the link could not be made for (another file system, a system without links), so
// the caller can copy the bytes instead.
Result<bool> link_if_private(const std::filesystem::path& existing, const std::filesystem::path& link_path);

// Flushes the folder itself, so the names created, renamed or removed in it survive a power cut.
Result<void> flush_folder(const std::filesystem::path& folder);

Result<void> remove_file(const std::filesystem::path& path);

// The file a path finally names: symbolic links are followed, every level, to the path
// they lead to, which need not exist (a dangling link names the file it would make). A
// path that is not a link is returned as it is. A loop fails like the system's own lookup.
Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

// The names of the entries in a folder, in no particular order.
Result<std::vector<std::string>> folder_entry_names(const std::filesystem::path& folder);

} // namespace mirrowvale::platform
