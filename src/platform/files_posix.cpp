#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

namespace mirrowvale::platform {

namespace {

Error last_error() {
    return Error{os_error_text(errno)};
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now so that a failing close (delayed write errors on some file systems) is seen.
    Result<void> close() {
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return last_error();
        return {};
    }

  private:
    int m_fd;
};

// What the file just opened is, or why it could not be opened.
Result<struct stat> opened_status(const FileDescriptor& file) {
    if (file.get() < 0)
        return last_error();
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        return last_error();
    return info;
}

// Reads what the file has next, up to `room` bytes; 0 at its end. A read interrupted by a
// signal before it got anything is tried again.
Result<size_t> read_some(int fd, char* into, size_t room) {
    for (;;) {
        ssize_t got = ::read(fd, into, room);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            return last_error();
    }
}

// The pieces one after the other, as few system calls as the system's limit on pieces per
// call allows; a call that wrote only part goes on where it stopped.
Result<void> write_pieces(FileDescriptor& file, std::span<const std::string_view> pieces) {
    size_t piece = 0;
    size_t offset = 0; // bytes of pieces[piece] already written
    std::vector<iovec> batch;
    batch.reserve(std::min<size_t>(pieces.size(), IOV_MAX));
    while (piece < pieces.size()) {
        batch.clear();
        for (size_t i = piece; i < pieces.size() && batch.size() < IOV_MAX; ++i) {
            const size_t skip = i == piece ? offset : 0;
            if (pieces[i].size() > skip)
                batch.push_back({const_cast<char*>(pieces[i].data() + skip), pieces[i].size() - skip});
        }
        if (batch.empty())
            break;
        ssize_t put = ::writev(file.get(), batch.data(), static_cast<int>(batch.size()));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        auto left = static_cast<size_t>(put);
        while (piece < pieces.size() && left >= pieces[piece].size() - offset) {
            left -= pieces[piece].size() - offset;
            offset = 0;
            ++piece;
        }
        offset += left;
    }
    return {};
}

// The mode is set while the file is still empty: an existing file that is truncated keeps
// its old mode otherwise, and a new one has only what the umask left of it.
Result<void> fill_file(FileDescriptor& file, std::span<const std::string_view> pieces, mode_t mode) {
    if (::fchmod(file.get(), mode) != 0)
        return last_error();
    TRY(write_pieces(file, pieces));
    if (::fsync(file.get()) != 0)
        return last_error();
    return file.close();
}

} // namespace

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Result<PathState> probe_path(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return PathState::Present;
    if (errno == ENOENT)
        return PathState::Missing;
    return last_error();
}

Result<std::optional<FileStamp>> file_stamp(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::optional<FileStamp>();
        return last_error();
    }
    return std::optional<FileStamp>(
        FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                  static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                  info.st_ctim.tv_sec, info.st_ctim.tv_nsec});
}

bool is_present(const std::filesystem::path& path) {
    auto state = probe_path(path);
    return state && *state == PathState::Present;
}

namespace {

// The opened file from where it is read next to its end, as read_whole_file describes.
Result<std::string> read_opened_file(int fd, size_t spare_capacity) {
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return last_error();
    if (S_ISDIR(info.st_mode))
        return Error{os_error_text(EISDIR)};

    // The bytes the file had when it was opened go straight into the string, with no
    // buffer in between; a file that has shrunk since ends the text early.
    std::string text;
    text.reserve(static_cast<size_t>(info.st_size) + spare_capacity);
    text.resize(static_cast<size_t>(info.st_size));
    size_t filled = 0;
    while (filled < text.size()) {
        const auto got = TRY(read_some(fd, text.data() + filled, text.size() - filled));
        if (got == 0) {
            text.resize(filled);
            break;
        }
        filled += got;
    }
    // A file that has grown since is still read to its end.
    char more[1 << 16];
    for (;;) {
        const auto got = TRY(read_some(fd, more, sizeof more));
        if (got == 0)
            break;
        text.append(more, got);
    }
    if (text.capacity() - text.size() < spare_capacity)
        text.reserve(text.size() + spare_capacity);
    return text;
}

} // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, size_t spare_capacity) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return last_error();
    return read_opened_file(file.get(), spare_capacity);
}

Result<UniqueFd> open_for_reading(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return last_error();
    return file;
}

Result<std::string> read_whole_file(const UniqueFd& file, size_t spare_capacity) {
    if (::lseek(file.get(), 0, SEEK_SET) < 0)
        return last_error();
    return read_opened_file(file.get(), spare_capacity);
}

Result<void> create_folders(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return Error{os_error_text(error.value())};
    // create_directories reports success when the last component exists as a file.
    if (!std::filesystem::is_directory(path, error))
        return Error{os_error_text(error ? error.value() : EEXIST)};
    return {};
}

Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes,
                                std::filesystem::perms mode, IfExists if_exists) {
    return write_file_durably(path, std::span<const std::string_view>(&bytes, 1), mode, if_exists);
}

Result<void> write_file_durably(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                                std::filesystem::perms mode, IfExists if_exists) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (if_exists == IfExists::Fail ? O_EXCL : O_TRUNC);
    const auto mode_bits = static_cast<mode_t>(mode & std::filesystem::perms::mask);
    // The umask can only take bits away from a new file, so it never has more than `mode`.
    FileDescriptor file(::open(path.c_str(), flags, mode_bits));
    if (file.get() < 0)
        return last_error();
    auto written = fill_file(file, pieces, mode_bits);
    if (!written)
        (void)::unlink(path.c_str());
    return written;
}

Result<bool> file_holds(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const auto info = TRY(opened_status(file));
    size_t total = 0;
    for (auto piece : pieces)
        total += piece.size();
    // Nearly every change of a library changes its length, which settles it at once.
    if (S_ISDIR(info.st_mode) || static_cast<size_t>(info.st_size) != total)
        return false;

    std::vector<char> block(size_t{1} << 20);
    size_t piece = 0;
    size_t offset = 0;
    for (;;) {
        const auto got = TRY(read_some(file.get(), block.data(), block.size()));
        if (got == 0)
            return piece == pieces.size();
        std::string_view read(block.data(), got);
        while (!read.empty()) {
            if (piece == pieces.size())
                return false;
            const auto left = pieces[piece].substr(offset);
            const size_t step = std::min(left.size(), read.size());
            if (left.substr(0, step) != read.substr(0, step))
                return false;
            read.remove_prefix(step);
            offset += step;
            if (offset == pieces[piece].size()) {
                ++piece;
                offset = 0;
            }
        }
    }
}

// The link is made to the very file that was checked and flushed, through its descriptor's
// entry in /proc, which needs no privilege where linking a descriptor itself would.
Result<bool> link_if_private(const std::filesystem::path& existing, const std::filesystem::path& link_path) {
    FileDescriptor file(::open(existing.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info;
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != (S_IRUSR | S_IWUSR))
        return false;
    if (::fsync(file.get()) != 0)
        return false;
    const std::string entry = "/proc/self/fd/" + std::to_string(file.get());
    if (::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, link_path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST)
        return last_error();
    return false;
}

Result<void> flush_folder(const std::filesystem::path& folder) {
    FileDescriptor file(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (file.get() < 0)
        return last_error();
    if (::fsync(file.get()) != 0)
        return last_error();
    return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0)
        return last_error();
    return {};
}

Result<std::filesystem::path> resolve_links(const std::filesystem::path& path) {
    // The system's own limit on links followed in one lookup (MAXSYMLINKS on Linux).
    constexpr int kMaxLinks = 40;
    auto current = path;
    for (int followed = 0;; ++followed) {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return current;
            return last_error();
        }
        if (!S_ISLNK(info.st_mode))
            return current;
        if (followed == kMaxLinks)
            return Error{os_error_text(ELOOP)};
        std::error_code error;
        auto target = std::filesystem::read_symlink(current, error);
        if (error)
            return Error{os_error_text(error.value())};
        // A relative target counts from the link's own folder. It is not tidied up, so that
        // ".." goes where the system would take it, also across a folder that is a link.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
}

Result<std::vector<std::string>> folder_entry_names(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return Error{os_error_text(error.value())};
    std::vector<std::string> names;
    for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error))
        names.push_back(entries->path().filename().string());
    if (error)
        return Error{os_error_text(error.value())};
    return names;
}

} // namespace mirrowvale::platform
