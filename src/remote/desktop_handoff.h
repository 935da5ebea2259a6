#pragma once

// How a phone request hands itself to the desktop page and waits for its answer, the same
// for a pairing, a chat turn and a library change: a new id, an entry in the route's
// table opened before the page hears of it (so an answer that follows at once finds it),
// the event, and a bounded wait. The entry leaves the table on every way out, an
// exception or a dropped connection included, because the waiter removes it when it goes.

#include "platform/app_handle.h"
#include "platform/result.h"
#include "remote/pending_replies.h"
#include "remote/prefixed_id.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::remote {

// The page's answers as they travel from the page's command to the waiting request: a
// chat turn's reply text or the page's error text, a library change's success or the
// page's error text.
using ChatOutcome = Result<std::string>;
using MutationOutcome = Result<void>;

// The process-wide tables of waiting requests, made on first use and kept for the life of
// the process: a new start of Remote Access does not clear them.
PendingReplies<bool>& pending_pairings();
PendingReplies<ChatOutcome>& pending_chat_replies();
PendingReplies<MutationOutcome>& pending_mutations();

struct DesktopRequest {
    std::string_view id_prefix;
    std::string_view event;
    // The event's payload for the request's new id.
    std::function<std::string(const std::string& id)> payload;
    std::chrono::milliseconds limit;
    // The route's own texts for a request that could not be made or not be handed over.
    std::string_view could_not_create;
    std::string_view could_not_hand;
};

// Sends one event to the page; false when the application has no way to reach the page or
// sending failed. Whether a page listens plays no part.
bool raise_desktop_event(const platform::AppHandle& app, std::string_view event, std::string payload);

// The page's answer, or nothing when none came in time or the entry was dropped unanswered;
// an error is one of the request's two hand-over texts.
template <typename Outcome>
Result<std::optional<Outcome>> hand_to_desktop(const platform::AppHandle& app, PendingReplies<Outcome>& table,
                                               const DesktopRequest& request) {
    auto id = new_prefixed_id(request.id_prefix);
    if (!id)
        return Error{std::string(request.could_not_create)};
    auto waiter = table.open(std::move(*id));
    if (!raise_desktop_event(app, request.event, request.payload(waiter.id())))
        return Error{std::string(request.could_not_hand)};
    return waiter.wait_for(request.limit);
}

} // namespace mirrowvale::remote
