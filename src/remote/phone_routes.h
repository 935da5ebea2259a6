#pragma once

// The bodies of the phone's data routes and the page commands that answer a waiting
// phone request. A POST route body receives the body's text, which the HTTP glue has
// already found to be JSON from a client holding the pairing token, reads its own record
// from it (422 when it is not the record), and sends its one answer to `reply`: at once,
// or once the desktop page has answered or the wait has run out. No thread waits.

#include "platform/result.h"
#include "remote/phone_answer.h"
#include "remote/phone_auth.h"
#include "remote/phone_requests.h"
#include "remote/route_state.h"
#include "json/value.h"

#include <string>
#include <string_view>

namespace mirrowvale::remote {

PhoneAnswer handle_remote_library(const RemoteRouteState& state, const PhoneHeaders& headers);
void handle_remote_pair(const RemoteRouteState& state, const PhoneHeaders& headers, std::string_view body,
                        PhoneReply reply);
void handle_remote_message(const RemoteRouteState& state, const PhoneHeaders& headers, std::string_view body,
                           PhoneReply reply);
void handle_remote_mutate(const RemoteRouteState& state, const PhoneHeaders& headers, std::string_view body,
                          PhoneReply reply);

// The page takes a chat turn or change before it applies anything: true when the request
// still waits, false when it is unknown, answered, timed out or taken already, and the
// page must leave it alone.
bool remote_access_claim_request(const std::string& request_id);

// The desktop page went away (a reload, a crash, a close): the chat turns and changes it
// had claimed will never be answered, so their phones hear the time-out now, and a retry
// gets the same. Requests it had not claimed wait on for the next page. Until the next page
// is ready, a claim is the gone page's own, read late: it is refused, and its request ends
// with the time-out at once.
void desktop_page_gone();
// The next page's bridge is ready: the claims that come from now on are that page's.
void desktop_page_ready();

// The page's answers; each replies null, also for an id that no request holds.
Result<void> remote_access_approve_pairing(const std::string& request_id, bool approved);
Result<void> remote_access_complete_chat(const RemoteCompleteChatRequest& request);
Result<void> remote_access_complete_mutation(const RemoteCompleteMutationRequest& request);

} // namespace mirrowvale::remote
