#pragma once

// The two answers the phone gets without any check: its page and the logo on it, both
// built into the program.

#include "remote/phone_answer.h"

namespace mirrowvale::remote {

// GET "/": the phone page as HTML under its content policy, uncached so a new version
// reaches the phone at once.
PhoneAnswer serve_remote_page();
// GET "/mirrowvale-logo.png": the desktop's header banner, cached by the phone for a day.
PhoneAnswer serve_remote_logo();

} // namespace mirrowvale::remote
