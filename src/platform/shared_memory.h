#pragma once

// Text handed from one process to another in memory both can read, sealed by its maker so
// that neither side can change, grow or shrink it once it has been handed on. A receiver
// only takes memory whose seals say so: memory that could still shrink would end a reader
// that runs past the new end, and memory that could still change would let the sender
// alter a text after it was checked.

#include "platform/result.h"
#include "platform/unique_fd.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace mirrowvale::platform {

// New sealed memory holding exactly `bytes`; `name` shows in the system's lists of the
// process's open files. The descriptor can be handed to another process.
Result<UniqueFd> seal_text(const char* name, std::string_view bytes);

// New memory filled a piece at a time and sealed once the whole text is in, for a text that
// never lies whole in one place of the writer's own.
class SharedTextWriter {
  public:
    static Result<SharedTextWriter> open(const char* name);

    Result<void> append(std::string_view bytes);
    // The sealed memory, to be handed on; nothing can be appended afterwards.
    Result<UniqueFd> seal();

  private:
    explicit SharedTextWriter(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

// Sealed memory another process made, mapped for reading where it lies, so its text needs
// no copy of its own before it is read. Unmapped when it goes; `fd` may be closed at once.
class SealedView {
  public:
    // Memory larger than `limit` bytes is refused before it is mapped, and so is memory with
    // pages its maker never wrote: mapping those would make this process fill them, so a
    // sender could make it take memory it never paid for itself.
    static Result<SealedView> map(int fd, size_t limit);
    SealedView(SealedView&& other) noexcept;
    SealedView& operator=(SealedView&&) = delete;
    SealedView(const SealedView&) = delete;
    SealedView& operator=(const SealedView&) = delete;
    ~SealedView();

    std::string_view text() const { return {m_data, m_size}; }
    // The bytes after the text up to the end of its last page, which may be read too: they
    // are zeros, and a reader that reads in blocks past the end needs no copy for them.
    size_t readable_past_end() const;

  private:
    SealedView(const char* data, size_t size) : m_data(data), m_size(size) {}
    const char* m_data;
    size_t m_size;
};

} // namespace mirrowvale::platform
