#pragma once

// ComfyUI tells about a running job over its progress socket, /ws, and only to the socket
// connected under the client id the job was submitted with. It refuses that socket to a
// web page of another origin, which the app's page is, so the native side opens it for
// the length of one generation, without any Origin, and hands the page each text frame
// that holds a JSON object. It is best effort: a socket that does not open, is refused or
// closes early only means that the page hears nothing from it.

#include "studio/comfy_client.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::studio {

// The page event that carries one frame; its payload is the frame's JSON object.
inline constexpr std::string_view kComfyMessageEvent = "image-studio-comfyui-message";

// Larger text frames are not handed on; ComfyUI's progress messages are far smaller.
inline constexpr std::size_t kLargestRelayedText = 64 * 1024;

struct ComfyRelayLimits {
    // How long opening may hold up the generation before it goes on without the socket.
    std::chrono::milliseconds connect{1000};
    // How long the end waits for ComfyUI to answer the closing handshake, and then again
    // at most for the frames already received to be handed on.
    std::chrono::milliseconds close{500};
    std::size_t largest_text = kLargestRelayedText;
    // Frames received but not yet handed on; further ones are dropped until there is room.
    std::size_t waiting_frames = 64;
    // A single frame larger than this ends the socket. Preview images come as binary
    // frames, which are dropped, but they must still fit to be read past.
    std::uint64_t largest_frame = 16 * 1024 * 1024;
};

// Receives the compact JSON text of one frame's object. Runs on a thread of the relay's
// own and must not block: the page's emit only posts the event.
using ComfyMessageSink = std::function<void(std::string payload_json)>;

// The payload for one text frame: the compact JSON text of its object, keys sorted; or
// nothing when the text is longer than `largest` bytes or is anything but one JSON object
// that the strict reader takes.
std::optional<std::string> comfy_message_payload(std::string_view text,
                                                 std::size_t largest = kLargestRelayedText);

class ComfyProgressRelay {
  public:
    // Opens the socket of `client_id` at the address, with no Origin header, and returns
    // once it is open, has failed or the connect limit has passed; one still opening then
    // goes on in the background. Never fails. Without a sink nothing is opened.
    static ComfyProgressRelay open(const ComfyAddress& address, std::string_view client_id,
                                   ComfyMessageSink sink, const ComfyRelayLimits& limits = {});

    ComfyProgressRelay(ComfyProgressRelay&&) noexcept;
    ComfyProgressRelay& operator=(ComfyProgressRelay&&) noexcept;
    ~ComfyProgressRelay();

    // Whether the socket is open right now.
    bool is_open() const;

    // Closes the socket and hands on the frames ComfyUI sent before it answered the close,
    // each wait within its limit. The sink is never called after this returns.
    void close();

  private:
    struct Loop;
    explicit ComfyProgressRelay(std::unique_ptr<Loop> loop);
    std::unique_ptr<Loop> m_loop;
};

} // namespace mirrowvale::studio
