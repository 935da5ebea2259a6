// The window's web process extension, a module of its own that WebKit loads into the
// window's web process (see library_channel.h). In the main frame of the app's own page it
// gives the page's bridge the library channel's function before any script of the page
// runs; each call's arguments go to the window in sealed shared memory with a user message,
// and the answer comes back the same way and is read into a value of the page's.

#include "platform/shared_memory.h"
#include "shell/glib_tasks.h"
#include "shell/library_channel.h"

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace mirrowvale;
using namespace mirrowvale::shell;

// The app's origin as the window named it when it loaded the extension, with the slash of
// its paths: only a main frame showing a page there gets the channel.
std::string g_app_prefix;
WebKitWebExtension* g_extension = nullptr;

// What the page's call is told when its arguments are not text, when the window could not
// be handed the call, or when its answer can't be read (the bridge's address says the same).
constexpr const char* kTakesOnlyText = "Mirrowvale's library channel takes only text.";
constexpr const char* kNotHandedOver = "Mirrowvale could not hand a call of its page to its window.";
constexpr const char* kNotJson = "Mirrowvale received an answer that is not JSON.";

// Wraps the native send into the function the page's bridge gets: it takes the call's three
// texts and returns a promise. The arguments' text goes to the native side as UTF-8 that the
// page's own TextEncoder writes straight into one new buffer with room for every character
// as one byte and a sixteenth more, which a library's text, nearly all ASCII, fits; text
// that does not fit is encoded whole once more. Anything but text is handed on as it is,
// for the native side to refuse, never converted. The answer arrives outside any task of
// the page, where a promise settled at once would wait for the page's next task to run its
// reactions, so the promise is settled from a timer of its own. Everything the function
// uses is the page's own, taken here before any script of the page has run, so no later
// script can stand in for it.
constexpr const char* kChannelFunction = R"JS((function (send) {
  'use strict';
  const OwnPromise = Promise;
  const OwnUint8Array = Uint8Array;
  const later = setTimeout;
  const apply = Reflect.apply;
  const encoder = new TextEncoder();
  const encode = TextEncoder.prototype.encode;
  const encodeInto = TextEncoder.prototype.encodeInto;
  const subarray = Uint8Array.prototype.subarray;
  function utf8Of(text) {
    const room = new OwnUint8Array(text.length + (text.length >> 4) + 8);
    const done = apply(encodeInto, encoder, [text, room]);
    if (done.read === text.length) return apply(subarray, room, [0, done.written]);
    return apply(encode, encoder, [text]);
  }
  return function library(token, command, argumentsText) {
    return new OwnPromise(function (resolve, reject) {
      const bytes = typeof argumentsText === 'string' ? utf8Of(argumentsText) : argumentsText;
      send(token, command, bytes, function settle(resolved, answer) {
        later(resolved ? resolve : reject, 0, answer);
      });
    });
  };
}))JS";

bool is_app_uri(const char* uri) {
    return !g_app_prefix.empty() && uri && std::string_view(uri).starts_with(g_app_prefix);
}

// One call of the page on its way: the function that settles its promise.
class PendingCall {
  public:
    explicit PendingCall(JSCValue* settle) : m_settle(JSC_VALUE(g_object_ref(settle))) {}
    ~PendingCall() { g_object_unref(m_settle); }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    JSCContext* context() const { return jsc_value_get_context(m_settle); }

    void settle(bool resolved, JSCValue* answer) {
        JSCValue* result =
            jsc_value_function_call(m_settle, G_TYPE_BOOLEAN, resolved, JSC_TYPE_VALUE, answer, G_TYPE_NONE);
        if (result)
            g_object_unref(result);
        // A page that has gone meanwhile may throw; nothing is left to tell.
        jsc_context_clear_exception(context());
    }

    void fail(const char* message) {
        JSCValue* text = jsc_value_new_string(context(), message);
        settle(false, text);
        g_object_unref(text);
    }

  private:
    JSCValue* m_settle;
};

// The answer's text is read where the window's memory lies, by the page's own JSON reader,
// straight into the page's value: WebKit makes one passing copy of the text as it reads, where
// a string for the page's JSON.parse cost it two, one of them living on until collected.
// The reader wants the text ended by a NUL byte, which the window puts after it.
void settle_with_answer(PendingCall& call, WebKitUserMessage* reply) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    GUnixFDList* descriptors = webkit_user_message_get_fd_list(reply);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kChannelAnswerParameters.data())) ||
        !descriptors || g_unix_fd_list_get_length(descriptors) != 1)
        return call.fail(kChannelNoAnswer.data());
    const char* outcome = nullptr;
    g_variant_get(parameters, "(&s)", &outcome);
    const platform::UniqueFd memory(g_unix_fd_list_get(descriptors, 0, nullptr));
    auto answer = platform::SealedView::map(memory.get());
    if (!answer)
        return call.fail(kChannelNoAnswer.data());
    const std::string_view text = answer->text();
    if (text.empty() || text.back() != '\0')
        return call.fail(kNotJson);
    JSCValue* value = jsc_value_new_from_json(call.context(), text.data());
    if (!value || jsc_context_get_exception(call.context())) {
        jsc_context_clear_exception(call.context());
        if (value)
            g_object_unref(value);
        return call.fail(kNotJson);
    }
    call.settle(std::string_view(outcome) == "resolved", value);
    g_object_unref(value);
}

void answer_arrived(GObject* page, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr);
    if (!reply)
        return call->fail(kChannelNoAnswer.data());
    settle_with_answer(*call, reply);
    g_object_unref(reply);
}

// The call's texts as UTF-8, each only when the page passed text.
std::unique_ptr<char, decltype(&g_free)> text_of(JSCValue* value) {
    std::unique_ptr<char, decltype(&g_free)> text(nullptr, g_free);
    if (!jsc_value_is_string(value))
        return text;
    text.reset(jsc_value_to_string(value));
    if (text && !g_utf8_validate(text.get(), -1, nullptr))
        text.reset();
    return text;
}

// A call's UTF-8 goes into sealed memory on a worker, so the page's thread, which WebKit
// needs for everything the page does, is not held while a library's hundred megabytes are
// copied; the message is sent from the page's thread again, which also lets go of the
// page's buffer there.
struct OutgoingCall {
    guint64 page_id;
    std::string token, command;
    JSCValue* arguments_utf8; // a Uint8Array of the page's, kept alive until sent
    std::string_view bytes;   // its elements, found on the page's thread
    std::unique_ptr<PendingCall> call;
    platform::UniqueFd memory;

    OutgoingCall(guint64 page, std::string t, std::string c, JSCValue* utf8,
                 std::unique_ptr<PendingCall> pending)
        : page_id(page), token(std::move(t)), command(std::move(c)),
          arguments_utf8(JSC_VALUE(g_object_ref(utf8))), call(std::move(pending)) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(arguments_utf8, &size));
        bytes = std::string_view(data ? data : "", data ? size : 0);
    }
    OutgoingCall(const OutgoingCall&) = delete;
    OutgoingCall& operator=(const OutgoingCall&) = delete;

    // On the worker: an array's elements stay where they are while the page's value is held,
    // and nothing of the page's reaches this one, which only the channel ever had.
    void seal() {
        if (auto sealed = platform::seal_text(kChannelCallMemory, bytes))
            memory = std::move(*sealed);
    }

    void send() {
        bytes = {};
        g_object_unref(std::exchange(arguments_utf8, nullptr));
        WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
        if (memory.get() < 0 || !page)
            return call->fail(kNotHandedOver);
        int descriptor = memory.release();
        GUnixFDList* descriptors = g_unix_fd_list_new_from_array(&descriptor, 1);
        WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
            kChannelCallMessage.data(),
            g_variant_new(kChannelCallParameters.data(), token.c_str(), command.c_str()), descriptors);
        g_object_unref(descriptors);
        webkit_web_page_send_message_to_view(page, message, nullptr, answer_arrived, call.release());
    }
};

// send(token, command, argumentsUtf8, settle), reachable only through the function of
// kChannelFunction. Values that are not text (or the UTF-8 the function made of text) are
// refused as they are, never converted, so no script of the page runs on their way through.
void send_call(GPtrArray* arguments, gpointer page_id) {
    if (arguments->len != 4)
        return;
    auto argument = [arguments](guint i) { return JSC_VALUE(g_ptr_array_index(arguments, i)); };
    if (!jsc_value_is_function(argument(3)))
        return;
    auto call = std::make_unique<PendingCall>(argument(3));
    auto token = text_of(argument(0));
    auto command = text_of(argument(1));
    JSCValue* utf8 = argument(2);
    if (!token || !command || !jsc_value_is_typed_array(utf8) ||
        jsc_value_typed_array_get_type(utf8) != JSC_TYPED_ARRAY_UINT8)
        return call->fail(kTakesOnlyText);

    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, GPOINTER_TO_SIZE(page_id));
    if (!page || !is_app_uri(webkit_web_page_get_uri(page)))
        return call->fail(kChannelNoAnswer.data());
    auto outgoing = std::make_shared<OutgoingCall>(GPOINTER_TO_SIZE(page_id), token.get(), command.get(),
                                                   utf8, std::move(call));
    run_off_main_thread([outgoing] { outgoing->seal(); }, [outgoing] { outgoing->send(); });
}

// Each new window object of the app page's main frame gets the channel's function; frames
// inside the page and pages of any other origin never do. The window hears that the channel
// is open, so it can say when a page of its own came without it.
void window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame) || !is_app_uri(webkit_frame_get_uri(frame)))
        return;
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* send =
        jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(send_call),
                                        GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE);
    JSCValue* wrap = jsc_context_evaluate(context, kChannelFunction, -1);
    JSCValue* channel = wrap ? jsc_value_function_call(wrap, JSC_TYPE_VALUE, send, G_TYPE_NONE) : nullptr;
    if (channel && jsc_value_is_function(channel)) {
        JSCValue* window = jsc_context_get_global_object(context);
        jsc_value_object_define_property_data(window, kLibraryChannelProperty.data(),
                                              JSC_VALUE_PROPERTY_CONFIGURABLE, channel);
        g_object_unref(window);
        webkit_web_page_send_message_to_view(
            page, webkit_user_message_new(kChannelOpenMessage.data(), nullptr), nullptr, nullptr, nullptr);
    }
    jsc_context_clear_exception(context);
    if (channel)
        g_object_unref(channel);
    if (wrap)
        g_object_unref(wrap);
    g_object_unref(send);
    g_object_unref(context);
}

} // namespace

// The window hands over the app's origin; without it the extension stays idle, and the
// page keeps the bridge's address for every call.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* user_data) {
    if (!user_data || !g_variant_is_of_type(user_data, G_VARIANT_TYPE_STRING))
        return;
    g_app_prefix = std::string(g_variant_get_string(user_data, nullptr)) + "/";
    g_extension = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(window_object_cleared), nullptr);
}
