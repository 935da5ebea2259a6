#pragma once

// The bodies of the phone's data routes and the page commands that answer a waiting
// phone request. A POST route body receives the body's text, which the HTTP glue has
// already found to be JSON, and reads its own record from it first, so a body that is not
// the record is refused (422) before authorisation.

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
PhoneAnswer handle_remote_pair(const RemoteRouteState& state, const PhoneHeaders& headers, std::string_view body);
PhoneAnswer handle_remote_message(const RemoteRouteState& state, const PhoneHeaders& headers, std::string_view body);
PhoneAnswer handle_remote_mutate(const RemoteRouteState& state, const PhoneHeaders& headers, std::string_view body);

// The page's answers; each replies null, also for an id that no request holds.
Result<void> remote_access_approve_pairing(const std::string& request_id, bool approved);
Result<void> remote_access_complete_chat(const RemoteCompleteChatRequest& request);
Result<void> remote_access_complete_mutation(const RemoteCompleteMutationRequest& request);

} // namespace mirrowvale::remote
