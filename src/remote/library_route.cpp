/*
 * Answers the phone's library request; the pairing check comes first, so an unpaired caller is
 * turned away before the library file is read and serialized.
 */
#include "remote/library_snapshot.h"
#include "remote/phone_routes.h"

#include "json/writer.h"

namespace mirrowvale::remote {

PhoneAnswer handle_remote_library(const RemoteRouteState& state, const PhoneHeaders& headers) {
    if (!is_authorized_companion(headers, state))
        return not_paired_answer();
    auto snapshot = read_remote_library(state.app);
    if (!snapshot)
        return error_answer(500, snapshot.error().message);
    return json_answer(200, json::write_compact(*snapshot));
}

} // namespace mirrowvale::remote
