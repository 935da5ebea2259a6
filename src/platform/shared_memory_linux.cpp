#include "platform/shared_memory.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mirrowvale::platform {

namespace {

// Once handed on, the memory can't be written, grown or shrunk, and no seal can be lifted.
constexpr int kSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
// What a reader needs: nothing may change under it, and no page it reads may go away.
constexpr int kSealsAReaderNeeds = F_SEAL_WRITE | F_SEAL_SHRINK;

Error last_error(std::string_view what) {
    return Error{std::string(what) + os_error_text(errno)};
}

// The memory's size, once its seals are found to keep it as it is, it is no larger than
// `limit` and every page of it has been written.
Result<size_t> sealed_size(int fd, size_t limit) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0)
        return last_error("the shared memory's seals cannot be read: ");
    if ((seals & kSealsAReaderNeeds) != kSealsAReaderNeeds)
        return Error{"the shared memory is not sealed against changes"};
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return last_error("the shared memory's size cannot be read: ");
    const auto size = static_cast<size_t>(info.st_size);
    if (size > limit)
        return Error{"the shared memory holds " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(limit) + " it may"};
    // st_blocks counts 512-byte blocks of the pages the memory holds.
    if (static_cast<size_t>(info.st_blocks) * 512 < size)
        return Error{"the shared memory has pages that were never written"};
    return size;
}

} // namespace

Result<UniqueFd> seal_text(const char* name, std::string_view bytes) {
    auto writer = TRY(SharedTextWriter::open(name));
    TRY(writer.append(bytes));
    return writer.seal();
}

Result<SharedTextWriter> SharedTextWriter::open(const char* name) {
    UniqueFd fd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.get() < 0)
        return last_error("no shared memory could be made: ");
    return SharedTextWriter(std::move(fd));
}

// The text is written with write(), not through a mapping: the system then fills its own
// pages, where a mapping would fault on every fresh page, which in a virtual machine costs
// more than the copy itself.
Result<void> SharedTextWriter::append(std::string_view bytes) {
    if (m_fd.get() < 0)
        return Error{"the shared memory is sealed already"};
    for (size_t written = 0; written < bytes.size();) {
        const ssize_t put = ::write(m_fd.get(), bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return last_error("the shared memory could not be filled: ");
        written += static_cast<size_t>(put);
    }
    return {};
}

Result<UniqueFd> SharedTextWriter::seal() {
    if (m_fd.get() < 0)
        return Error{"the shared memory is sealed already"};
    UniqueFd fd = std::move(m_fd);
    if (::fcntl(fd.get(), F_ADD_SEALS, kSeals) != 0)
        return last_error("the shared memory could not be sealed: ");
    return fd;
}

// The pages are mapped all at once rather than one fault at a time as they are read; they
// are all there already (see sealed_size), so this takes no memory of its own.
Result<SealedView> SealedView::map(int fd, size_t limit) {
    const size_t size = TRY(sealed_size(fd, limit));
    if (size == 0)
        return SealedView(nullptr, 0);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED)
        return last_error("the shared memory could not be mapped: ");
    return SealedView(static_cast<const char*>(data), size);
}

size_t SealedView::readable_past_end() const {
    if (!m_data)
        return 0;
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (page - m_size % page) % page;
}

SealedView::SealedView(SealedView&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

SealedView::~SealedView() {
    if (m_data)
        ::munmap(const_cast<char*>(m_data), m_size);
}

} // namespace mirrowvale::platform
