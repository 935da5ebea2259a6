#pragma once

// How a phone request hands itself to the desktop page and waits for its answer, the same
// for a pairing, a chat turn and a library change: a new id, an entry in the route's
// table opened before the page hears of it (so an answer that follows at once finds it),
// the event, and a time limit kept by the timer thread. Nothing waits on a thread; the
// answer, the time-out or a failed hand-over each reach `then` exactly once.

#include "platform/app_handle.h"
#include "platform/result.h"
#include "remote/pending_replies.h"
#include "remote/prefixed_id.h"
#include "remote/wait_timer.h"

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

// What a hand-over ends with: the page's answer, nothing when none came in time (or the
// entry was replaced, or the page that claimed it went away), or one of the request's two
// hand-over texts; and whether the page had claimed the request, so may have applied it.
template <typename Outcome>
using HandedOver = std::function<void(Result<std::optional<Outcome>>, bool claimed)>;

template <typename Outcome>
void hand_to_desktop(const platform::AppHandle& app, PendingReplies<Outcome>& table,
                     const DesktopRequest& request, HandedOver<Outcome> then) {
    auto id = new_prefixed_id(request.id_prefix);
    if (!id)
        return then(Error{std::string(request.could_not_create)}, false);
    table.open(*id,
               [then](std::optional<Outcome> outcome, bool claimed) { then(std::move(outcome), claimed); });
    // An entry already gone was answered from inside a failed emit, and that answer stands.
    // One the page claimed before the emit failed is the page's now: it ends by its time
    // limit, like any other.
    if (!raise_desktop_event(app, request.event, request.payload(*id)) && table.withdraw(*id))
        return then(Error{std::string(request.could_not_hand)}, false);
    // Claimed or not, the phone hears by the end of its wait.
    run_after(request.limit, [&table, id = std::move(*id)] { (void)table.time_out(id); });
}

} // namespace mirrowvale::remote
