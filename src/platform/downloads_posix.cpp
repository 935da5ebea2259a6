#include "platform/downloads.h"

#include "platform/files.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace mirrowvale::platform {

namespace {

// More copies of one name than anyone keeps; past it the folder is treated as unusable
// rather than searched for ever.
constexpr int kMostCopies = 1000;

bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts to at most `limit` bytes without splitting a UTF-8 character.
std::string cut_bytes(std::string_view text, size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    size_t end = limit;
    while (end > 0 && is_utf8_continuation(text[end]))
        --end;
    return std::string(text.substr(0, end));
}

// Where the extension begins: the last full stop that is not the first character.
size_t extension_start(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Flushes a finished file's bytes before it gets its name, so a power cut never leaves a
// named file whose data is still in flight.
Result<void> flush_file(const std::filesystem::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 || ::fsync(file.get()) != 0)
        return Error{os_error_text(errno)};
    return {};
}

// Gives `from` the name `to` unless `to` exists. The kernel's no-replace rename does it in
// one step; where the file system lacks it, a hard link does the same (it fails on an
// existing name) and the temporary name is removed after.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

std::string safe_download_name(std::string_view suggested) {
    std::string name;
    for (char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        name += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) ? '_' : c;
    }
    name = trimmed(name);
    const auto first = name.find_first_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first);
    if (name.empty())
        return "download";
    if (name.size() <= kLongestDownloadName)
        return name;
    // A long name loses the end of its stem, so its extension still says what it is.
    const size_t dot = extension_start(name);
    const std::string extension = name.substr(dot);
    if (extension.size() >= kLongestDownloadName / 2)
        return cut_bytes(name, kLongestDownloadName);
    return cut_bytes(name.substr(0, dot), kLongestDownloadName - extension.size()) + extension;
}

std::string numbered_name(std::string_view name, int n) {
    if (n == 0)
        return std::string(name);
    const size_t dot = extension_start(name);
    return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" + std::string(name.substr(dot));
}

Result<DownloadFile> begin_download(const std::filesystem::path& folder, std::string_view suggested_name) {
    if (auto created = create_folders(folder); !created)
        return Error{"could not create the download folder " + folder.string() + ": " +
                     created.error().message};
    std::string pattern = (folder / ".mirrowvale-download-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return Error{"could not create a file in " + folder.string() + ": " + os_error_text(errno)};
    ::close(fd);
    return DownloadFile{folder, pattern, safe_download_name(suggested_name)};
}

Result<std::filesystem::path> finish_download(const DownloadFile& file) {
    if (auto flushed = flush_file(file.temporary); !flushed)
        return Error{"could not write " + file.temporary.string() + ": " + flushed.error().message};
    for (int n = 0; n < kMostCopies; ++n) {
        const auto target = file.folder / numbered_name(file.name, n);
        const int failed = rename_without_replacing(file.temporary, target);
        if (failed == EEXIST)
            continue;
        if (failed)
            return Error{"could not name the file " + target.string() + ": " + os_error_text(failed)};
        (void)flush_folder(file.folder);
        return target;
    }
    return Error{"the download folder " + file.folder.string() + " already holds " +
                 std::to_string(kMostCopies) + " files named like " + file.name};
}

void abandon_download(const DownloadFile& file) {
    ::unlink(file.temporary.c_str());
}

} // namespace mirrowvale::platform
