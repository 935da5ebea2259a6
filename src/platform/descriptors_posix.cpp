/*
 * Reads the descriptor's flags first, so that adding close-on-exec keeps the ones already set.
 */
#include "platform/descriptors.h"

#include <fcntl.h>

namespace mirrowvale::platform {

void set_close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
        (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

} // namespace mirrowvale::platform
