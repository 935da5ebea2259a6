#pragma once

// Process-wide file settings a test changes for its own scope: the umask, and a cap on the
// size of any file the process writes, which makes a write fail part way as on a full disk
// (also for root, whom a full disk's reserve and file modes don't stop).

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

namespace mirrowvale::testing {

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(m_old); }

  private:
    mode_t m_old;
};

// Writes past `bytes` fail with EFBIG instead of raising SIGXFSZ, which would end the test.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &m_old) != 0)
            throw std::runtime_error("getrlimit failed");
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_old;
        capped.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &capped) != 0)
            throw std::runtime_error("setrlimit failed");
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_handler);
    }

  private:
    rlimit m_old;
    void (*m_old_handler)(int);
};

} // namespace mirrowvale::testing
