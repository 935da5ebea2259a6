#pragma once

// The content policy of the phone page. The page is one document whose style and script
// are inline; the policy allows exactly those two by their SHA-256 hashes, so no other
// inline script, handler or style can run even if something slipped past escaping, and
// the page may connect to nowhere but the desktop it came from.

#include "platform/result.h"

#include <string>
#include <string_view>

namespace mirrowvale::remote {

inline constexpr std::string_view kPhonePolicyHeader = "Content-Security-Policy";

// The base64 SHA-256 of a text, as a policy's hash source names it.
Result<std::string> sha256_base64(std::string_view text);

// The policy for a document holding one <style> and one <script> element; an error when
// either is missing.
Result<std::string> phone_page_policy(std::string_view document);

} // namespace mirrowvale::remote
