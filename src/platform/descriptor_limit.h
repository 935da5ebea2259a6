#pragma once

// How many descriptors the process may hold open. Every phone connection holds one, so the
// Remote Access server sizes its connection table from this.

#include <cstddef>

namespace mirrowvale::platform {

// Raises the process's soft limit on open descriptors to its hard limit, which a normal
// login allows without privileges; the soft limit most systems start programs with (1024)
// is far below what the app may hold. Where the system refuses, the limit stays as it
// was. Call it once, early in main().
void raise_descriptor_limit();

// Puts back the soft limit the process started with. Called in a child between fork and
// exec, so the programs the app starts get the limit they would have had (some still keep
// descriptors in select()'s fixed sets, which a higher limit overruns); it only makes a
// system call, which is safe there.
void restore_started_descriptor_limit();

// The soft limit on open descriptors in force now.
size_t descriptor_limit();

} // namespace mirrowvale::platform
