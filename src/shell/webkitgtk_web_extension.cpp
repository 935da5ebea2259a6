// The window's web process extension, a module of its own that WebKit loads into the
// window's web process (see library_channel.h). In the main frame of the app's own page it
// gives the page's bridge the library channel's function before any script of the page
// runs; each call's arguments go to the window in sealed shared memory with a user message,
// and the answer comes back the same way and is read into a value of the page's.
//
// It also keeps the page through a signal meant for the whole app. SIGTERM, SIGINT and
// SIGHUP close the window, which waits for the page's saves; the same signal reaches the
// web process too when it goes to every process of the app (Ctrl+C in a terminal, the
// terminal closing, a session that ends its processes), and would end the page first. The
// web process ends with the window instead.
//
// It also keeps the page alive through a signal meant for the whole app: SIGTERM, SIGINT or
// SIGHUP close the window, which waits for the page's saves, and the same signal reaches
// the web process too when it is sent to every process of the app (Ctrl+C in a terminal,
// the terminal closing, a session ending). The web process ends with the window instead.

#include "platform/shared_memory.h"
#include "shell/library_channel.h"

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <csignal>
#include <memory>
#include <optional>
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

// Wraps the native opening of a call into the function the page's bridge gets:
// channel(token, command) returns the call, whose write(text) adds text to its arguments,
// whose send() hands them to the window and returns a promise of the answer, and whose
// drop() lets its memory go at once, for a call that will never be sent. A library's
// arguments are written a record at a time, and never lie whole in the page as one text or
// one buffer: each text is turned into UTF-8 by the page's own TextEncoder, in pieces of at
// most 2^20 UTF-16 units, into one buffer that every call reuses and that the native side
// copies out of at once. A piece never ends between the two halves of a character outside
// the Basic Multilingual Plane. Short texts are gathered first, so the native side is not
// called for every comma. Anything but text is refused, never converted, so no script of the
// page runs on its way through. The answer arrives outside any task of the page, where a
// promise settled at once would wait for the page's next task to run its reactions, so the
// promise is settled from a timer of its own. Everything the function uses is the page's
// own, taken here before any script of the page has run, so no later script can stand in
// for it.
constexpr const char* kChannelFunction = R"JS((function (open, takesOnlyText) {
  'use strict';
  const OwnPromise = Promise;
  const OwnTypeError = TypeError;
  const OwnUint8Array = Uint8Array;
  const later = setTimeout;
  const apply = Reflect.apply;
  const freeze = Object.freeze;
  const encoder = new TextEncoder();
  const encodeInto = TextEncoder.prototype.encodeInto;
  const subarray = Uint8Array.prototype.subarray;
  const charCodeAt = String.prototype.charCodeAt;
  const substring = String.prototype.substring;
  const PIECE = 1 << 20;
  const SHORT = PIECE >> 4;
  // Room for a piece in the longest UTF-8 it can have, three bytes for each unit.
  const room = new OwnUint8Array(3 * PIECE);
  function putUtf8(text, put) {
    for (let at = 0; at < text.length; ) {
      let end = at + PIECE < text.length ? at + PIECE : text.length;
      const last = apply(charCodeAt, text, [end - 1]);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
      const piece = at === 0 && end === text.length ? text : apply(substring, text, [at, end]);
      const done = apply(encodeInto, encoder, [piece, room]);
      put(apply(subarray, room, [0, done.written]));
      at = end;
    }
  }
  return function channel(token, command) {
    let put = null;
    let send = null;
    let drop = null;
    open(token, command, function (nativePut, nativeSend, nativeDrop) {
      put = nativePut;
      send = nativeSend;
      drop = nativeDrop;
    });
    let gathered = '';
    function flush() {
      if (gathered.length) putUtf8(gathered, put);
      gathered = '';
    }
    return freeze({
      write: function (text) {
        if (typeof text !== 'string') throw new OwnTypeError(takesOnlyText);
        if (text.length >= SHORT) {
          flush();
          putUtf8(text, put);
          return;
        }
        gathered += text;
        if (gathered.length >= SHORT) flush();
      },
      send: function () {
        flush();
        return new OwnPromise(function (resolve, reject) {
          send(function settle(resolved, answer) {
            later(resolved ? resolve : reject, 0, answer);
          });
        });
      },
      drop: function () {
        gathered = '';
        drop();
      },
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
    auto answer = platform::SealedView::map(memory.get(), kChannelMemoryLimit);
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
std::optional<std::string> text_of(JSCValue* value) {
    if (!jsc_value_is_string(value))
        return std::nullopt;
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), g_free);
    if (!text || !g_utf8_validate(text.get(), -1, nullptr))
        return std::nullopt;
    return std::string(text.get());
}

// One call of the page while its bridge writes it: the arguments' UTF-8 goes straight into
// shared memory, a piece at a time, and is sealed and handed to the window when the call is
// sent, once. Whatever goes wrong on the way is kept, to reject the call with when it is sent.
struct OutgoingCall {
    guint64 page_id = 0;
    std::string token, command;
    const char* refusal = nullptr;
    std::optional<platform::SharedTextWriter> arguments;
    bool sent = false;

    void put(JSCValue* bytes) {
        if (refusal || sent)
            return;
        if (!jsc_value_is_typed_array(bytes) ||
            jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
            refusal = kTakesOnlyText;
            return;
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(bytes, &size));
        if (!open_memory() || !arguments->append(std::string_view(data ? data : "", data ? size : 0))) {
            // The memory is let go at once: the call can only be rejected now.
            refusal = kNotHandedOver;
            arguments.reset();
        }
    }

    // The call will never be sent: its memory goes now rather than when the page's collector
    // gets round to the functions that hold it.
    void drop() {
        sent = true;
        arguments.reset();
    }

    void send(std::unique_ptr<PendingCall> call) {
        if (sent)
            return call->fail(kNotHandedOver);
        sent = true;
        if (refusal)
            return call->fail(refusal);
        WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
        if (!page || !is_app_uri(webkit_web_page_get_uri(page)))
            return call->fail(kChannelNoAnswer.data());
        if (!open_memory())
            return call->fail(kNotHandedOver);
        auto memory = std::exchange(arguments, std::nullopt)->seal();
        if (!memory)
            return call->fail(kNotHandedOver);
        int descriptor = memory->release();
        GUnixFDList* descriptors = g_unix_fd_list_new_from_array(&descriptor, 1);
        WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
            kChannelCallMessage.data(),
            g_variant_new(kChannelCallParameters.data(), token.c_str(), command.c_str()), descriptors);
        g_object_unref(descriptors);
        webkit_web_page_send_message_to_view(page, message, nullptr, answer_arrived, call.release());
    }

  private:
    bool open_memory() {
        if (!arguments) {
            if (auto opened = platform::SharedTextWriter::open(kChannelCallMemory))
                arguments.emplace(std::move(*opened));
        }
        return arguments.has_value();
    }
};
using SharedOutgoingCall = std::shared_ptr<OutgoingCall>;

// put(bytes), send(settle) and drop(), the three functions of one call, which hold it
// between them.
void put_arguments(GPtrArray* arguments, gpointer data) {
    if (arguments->len == 1)
        (*static_cast<SharedOutgoingCall*>(data))->put(JSC_VALUE(g_ptr_array_index(arguments, 0)));
}

void drop_arguments(GPtrArray*, gpointer data) {
    (*static_cast<SharedOutgoingCall*>(data))->drop();
}

void send_arguments(GPtrArray* arguments, gpointer data) {
    JSCValue* settle = arguments->len == 1 ? JSC_VALUE(g_ptr_array_index(arguments, 0)) : nullptr;
    if (settle && jsc_value_is_function(settle))
        (*static_cast<SharedOutgoingCall*>(data))->send(std::make_unique<PendingCall>(settle));
}

JSCValue* call_function(JSCContext* context, GCallback callback, const SharedOutgoingCall& call) {
    return jsc_value_new_function_variadic(
        context, nullptr, callback, new SharedOutgoingCall(call),
        [](gpointer data) { delete static_cast<SharedOutgoingCall*>(data); }, G_TYPE_NONE);
}

// open(token, command, receive), reachable only through the function of kChannelFunction:
// hands `receive` the new call's put, send and drop. Values that are not text are refused
// as they are, never converted, so no script of the page runs on their way through.
void open_call(GPtrArray* arguments, gpointer page_id) {
    if (arguments->len != 3)
        return;
    auto argument = [arguments](guint i) { return JSC_VALUE(g_ptr_array_index(arguments, i)); };
    JSCValue* receive = argument(2);
    if (!jsc_value_is_function(receive))
        return;
    auto call = std::make_shared<OutgoingCall>();
    call->page_id = GPOINTER_TO_SIZE(page_id);
    auto token = text_of(argument(0));
    auto command = text_of(argument(1));
    if (token && command) {
        call->token = std::move(*token);
        call->command = std::move(*command);
    } else {
        call->refusal = kTakesOnlyText;
    }
    JSCContext* context = jsc_value_get_context(receive);
    JSCValue* put = call_function(context, G_CALLBACK(put_arguments), call);
    JSCValue* send = call_function(context, G_CALLBACK(send_arguments), call);
    JSCValue* drop = call_function(context, G_CALLBACK(drop_arguments), call);
    JSCValue* result = jsc_value_function_call(receive, JSC_TYPE_VALUE, put, JSC_TYPE_VALUE, send,
                                               JSC_TYPE_VALUE, drop, G_TYPE_NONE);
    if (result)
        g_object_unref(result);
    g_object_unref(drop);
    g_object_unref(send);
    g_object_unref(put);
}

// Each new window object of the app page's main frame gets the channel's function; frames
// inside the page and pages of any other origin never do. The window hears that the channel
// is open, so it can say when a page of its own came without it.
void window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame) || !is_app_uri(webkit_frame_get_uri(frame)))
        return;
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* open =
        jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(open_call),
                                        GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE);
    JSCValue* takes_only_text = jsc_value_new_string(context, kTakesOnlyText);
    JSCValue* wrap = jsc_context_evaluate(context, kChannelFunction, -1);
    JSCValue* channel = wrap ? jsc_value_function_call(wrap, JSC_TYPE_VALUE, open, JSC_TYPE_VALUE,
                                                       takes_only_text, G_TYPE_NONE)
                             : nullptr;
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
    g_object_unref(takes_only_text);
    g_object_unref(open);
    g_object_unref(context);
}

// The window closes on these once the page has seen its saves through, so the page must
// still be there then.
void ignore_signals_that_close_the_window() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, SIG_IGN);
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
    ignore_signals_that_close_the_window();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(window_object_cleared), nullptr);
}
