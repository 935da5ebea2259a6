#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return last_error();
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        return last_error();
    if (S_ISDIR(info.st_mode))
        return Error{os_error_text(EISDIR)};
    std::string text;
    text.reserve(static_cast<size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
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

Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0)
        return last_error();
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        written += static_cast<size_t>(put);
    }
    if (::fsync(file.get()) != 0)
        return last_error();
    return file.close();
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0)
        return last_error();
    return {};
}

} // namespace mirrowvale::platform
