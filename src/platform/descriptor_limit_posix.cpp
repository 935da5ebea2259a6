#include "platform/descriptor_limit.h"

#include <limits>
#include <sys/resource.h>

namespace mirrowvale::platform {

namespace {

// The soft limit most systems start a program with: the least the app can count on when
// the system does not tell.
constexpr size_t kCommonSoftLimit = 1024;

// Written once, before any thread that starts programs runs, and only read afterwards.
rlimit g_started_with{};
bool g_raised = false;

} // namespace

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    const rlimit started = limit;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    g_started_with = started;
    g_raised = true;
}

void restore_started_descriptor_limit() {
    if (g_raised)
        (void)::setrlimit(RLIMIT_NOFILE, &g_started_with);
}

size_t descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return kCommonSoftLimit;
    if (limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<size_t>::max();
    return static_cast<size_t>(limit.rlim_cur);
}

} // namespace mirrowvale::platform
