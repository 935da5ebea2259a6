#include "shell/library_channel.h"

namespace mirrowvale::shell {

// The two calls whose text is the whole library; every other call keeps the bridge's
// address, where its small text costs nothing.
bool travels_by_library_channel(std::string_view command) {
    return command == "load_app_data" || command == "save_app_data";
}

// The token is checked before the command, so a call without it learns nothing, not even
// which commands the road takes; the arguments of a call the road does not take are not read.
PageMessage read_channel_call(const PageBridge& bridge, const ChannelCall& call) {
    if (!bridge.is_own_page(call.token, {}))
        return PageMessage{};
    if (travels_by_library_channel(call.command))
        return bridge.read_call(call.token, call.command, call.arguments_text, call.readable_past_end,
                                call.memory);
    PageMessage refused;
    refused.kind = PageMessage::Kind::Refusal;
    refused.refusal =
        "Mirrowvale's library channel does not carry the call " + std::string(call.command) + ".";
    return refused;
}

} // namespace mirrowvale::shell
