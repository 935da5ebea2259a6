#pragma once

// The library channel: the window's second road between its page and the native side, for
// the two calls that carry the whole library (the load's answer and a save's arguments).
// Over the page bridge's address WebKit moves a body in 8 KiB pieces between its
// processes, which for a library of a hundred megabytes takes seconds; on this road the
// text lies in sealed shared memory that the window and the web process extension
// (webkitgtk_web_extension.cpp) hand each other with a WebKit user message.
//
// The extension gives the page's bridge one function, and only in the main frame of the
// app's own page: channel(token, command) opens a call, whose write(text) adds text to its
// arguments, straight into the shared memory, whose drop() lets that memory go at once for a
// call that will not be sent, and whose send() hands them over once and returns a promise of
// the answer, which the extension reads from its JSON text into a value of the page's,
// rejected with that value when the call was rejected, and with a message when there was no
// answer to read. The bridge writes a library save's arguments a
// record at a time, so the page never makes one text of the whole library.
// The window reads each call under the bridge's own rules (this run's token, the app's page
// in the main frame) and takes only the two library commands, so the road lets a script do
// nothing the bridge does not already let it do.
//
// Names and shapes of the messages, shared by the window, the extension and the tests.

#include "shell/bridge_protocol.h"

#include <memory>
#include <string>
#include <string_view>

namespace mirrowvale::shell {

// The window property under which the extension hands its function to the page's bridge,
// which takes it away before any script of the page runs.
inline constexpr std::string_view kLibraryChannelProperty = "__mirrowvaleLibraryChannel";

// The extension to the window, once per page of the app: the channel is there.
inline constexpr std::string_view kChannelOpenMessage = "mirrowvale-library-channel-open";
// The extension to the window: a call. Parameters (token, command) as "(ss)"; the fd list
// holds one descriptor, the sealed memory with the call's arguments as JSON text.
inline constexpr std::string_view kChannelCallMessage = "mirrowvale-library-call";
inline constexpr std::string_view kChannelCallParameters = "(ss)";
// The window's reply to a call. Parameters (outcome) as "(s)": "resolved" or "rejected",
// with one descriptor, the sealed memory with the answer's JSON text and a NUL byte after
// it; or "refused", with none, for a call that is not the app page's.
inline constexpr std::string_view kChannelAnswerMessage = "mirrowvale-library-answer";
inline constexpr std::string_view kChannelAnswerParameters = "(s)";
inline constexpr std::string_view kChannelRefused = "refused";

// The most shared memory a call's arguments or an answer may take. The page reads an answer
// into one string, which WebKit cannot make longer than 2^31 - 1 characters, so a library
// larger than this could never be loaded back; memory that says it is larger is refused
// before it is mapped.
inline constexpr size_t kChannelMemoryLimit = size_t{1} << 31;

// The name the window's memory carries, and the extension's.
inline constexpr const char* kChannelAnswerMemory = "mirrowvale-library-answer";
inline constexpr const char* kChannelCallMemory = "mirrowvale-library-call";

// The page is told this when its call got no answer on the road (refused, or the window
// could not be reached); the bridge's own address says the same.
inline constexpr std::string_view kChannelNoAnswer = "Mirrowvale's page bridge got no answer to a call.";

// Whether `command` may travel by the library channel.
bool travels_by_library_channel(std::string_view command);

// One call as it came over the channel, its arguments' text in the window's view of the
// shared memory.
struct ChannelCall {
    std::string_view token;
    std::string_view command;
    std::string_view arguments_text;
    size_t readable_past_end = 0; // readable bytes after the text spare the reader a copy
    // Keeps the memory mapped for a command that reads the text itself (a save), after the
    // call has been read.
    std::shared_ptr<const void> memory = nullptr;
};

// Reads a call of the channel under the bridge's rules: only this run's token and only the
// library's two commands; anything else is refused as a request of the bridge's address
// without the token would be. Safe on any thread; reaches no hook.
PageMessage read_channel_call(const PageBridge& bridge, const ChannelCall& call);

} // namespace mirrowvale::shell
