#pragma once

// cpp-httplib, the tests' HTTP client and server, through this one header: the test
// programs' precompiled header holds it (tests/native/CMakeLists.txt), so a test file
// that includes it does not parse the library, and the OpenSSL headers it brings, again.

#include <httplib.h>
