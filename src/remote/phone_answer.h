#pragma once

// One answer to the phone, as plain data: the HTTP glue writes it, the route bodies and
// their tests build and read it without any HTTP type.

#include "platform/result.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirrowvale::remote {

struct PhoneAnswer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    // The body of a fixed answer (the page, the logo), kept once and sent by every answer
    // that gives it; when set, it is sent instead of `body`.
    std::shared_ptr<const std::string> shared_body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Where a route body sends its one answer, from whatever thread it ends on.
using PhoneReply = std::function<void(PhoneAnswer)>;

// A compact JSON text as the body.
PhoneAnswer json_answer(int status, std::string json_text);
// The error body of the data routes: an object with the single key `error`.
PhoneAnswer error_answer(int status, std::string_view message);
// 401 with "This Mirrowvale companion is not paired with the desktop app.".
PhoneAnswer not_paired_answer();
// 503: the server holds as many phone requests as it takes; the phone may try again.
PhoneAnswer busy_answer();
// The plain-text refusals that come before a route's own steps (415, 413, 400, 422).
PhoneAnswer plain_refusal(int status, std::string text);
// 413: a body past the body limit, declared or sent.
PhoneAnswer length_refusal();
// 422: a valid JSON body that is not the route's record.
PhoneAnswer record_refusal(const Error& reader_error);

} // namespace mirrowvale::remote
