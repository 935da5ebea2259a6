// The window's side of the library channel (library_channel.h): it loads the web process
// extension from beside the program, answers each call the extension hands over, and says
// once when the page has to do without the channel.

#include "platform/files.h"
#include "platform/shared_memory.h"
#include "shell/glib_tasks.h"
#include "shell/library_channel.h"
#include "shell/webkitgtk_backend.h"
#include "json/ascii_text.h"

#include <gio/gunixfdlist.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace mirrowvale::shell {

namespace {

// The extension's file in its folder; WebKit loads every module of that folder.
constexpr std::string_view kExtensionFile = "mirrowvale-web-extension.so";

void say_channel_closed(WebViewShell::Backend* backend, const std::string& why) {
    if (backend->channel_closed_said)
        return;
    backend->channel_closed_said = true;
    std::fprintf(stderr,
                 "Mirrowvale could not open its library channel (%s), so the library travels over the page "
                 "bridge, which is slower for a large library.\n",
                 why.c_str());
}

// A reply carries the answer's memory, or nothing for a call that is refused.
void reply(WebKitUserMessage* message, std::string_view outcome, platform::UniqueFd memory) {
    GUnixFDList* descriptors = nullptr;
    if (memory.get() >= 0) {
        int descriptor = memory.release();
        descriptors = g_unix_fd_list_new_from_array(&descriptor, 1);
    }
    WebKitUserMessage* answer = webkit_user_message_new_with_fd_list(
        kChannelAnswerMessage.data(),
        g_variant_new(kChannelAnswerParameters.data(), std::string(outcome).c_str()), descriptors);
    if (descriptors)
        g_object_unref(descriptors);
    webkit_user_message_send_reply(message, answer);
}

// One call of the channel on its way through the window. Its arguments (a whole library for
// a save) are read and checked on a worker thread; acting on the call and replying happen
// on the window thread while the window is there, which also lets go of the message there,
// whichever thread lets go of the exchange last. A save holds a close until it is answered.
struct ChannelExchange {
    WebViewShell::Backend* backend; // only on the window thread, while life says it is open
    std::shared_ptr<WindowLife> life;
    std::shared_ptr<const PageBridge> bridge;
    WebKitUserMessage* message;
    std::string token, command;
    platform::UniqueFd arguments_memory;
    PageMessage call;
    PendingSaves::Hold save;

    ChannelExchange(WebViewShell::Backend* b, WebKitUserMessage* m)
        : backend(b), life(b->life), bridge(b->bridge), message(WEBKIT_USER_MESSAGE(g_object_ref(m))) {}
    ~ChannelExchange() {
        if (message)
            g_object_unref(message);
    }
    ChannelExchange(const ChannelExchange&) = delete;
    ChannelExchange& operator=(const ChannelExchange&) = delete;

    // On the window thread, once.
    void answer(std::string_view outcome, platform::UniqueFd memory) {
        WebKitUserMessage* answered = std::exchange(message, nullptr);
        reply(answered, outcome, std::move(memory));
        g_object_unref(answered);
    }
};
using SharedChannelExchange = std::shared_ptr<ChannelExchange>;

// The arguments are read where the page's memory lies, which is sealed, so nothing can
// change them meanwhile. Arguments that can't be read out of their memory are the page's
// call all the same, so it is rejected with the reason, as the bridge's address rejects a
// body it can't read.
void read_call(ChannelExchange& exchange) {
    // The memory of a call without this run's token is never read.
    if (!exchange.bridge->is_own_page(exchange.token, {}))
        return;
    auto arguments = platform::SealedView::map(exchange.arguments_memory.get(), kChannelMemoryLimit);
    exchange.arguments_memory.reset();
    if (!arguments) {
        exchange.call.kind = PageMessage::Kind::Refusal;
        exchange.call.refusal = "Mirrowvale could not read the call " + exchange.command +
                                " from its page: " + arguments.error().message;
        return;
    }
    auto memory = std::make_shared<const platform::SealedView>(std::move(*arguments));
    exchange.call = read_channel_call(*exchange.bridge, {exchange.token, exchange.command, memory->text(),
                                                         memory->readable_past_end(), memory});
}

// The answer is put into memory where it is ready, which for the library's load is a worker
// of the blocking pool, so the window never copies a hundred megabytes itself. It goes in
// ASCII alone, which the web process reads fastest, and ends with the NUL byte its reader
// needs; the load's reply read ahead comes in ASCII already.
void act_on_call(const SharedChannelExchange& exchange) {
    if (!exchange->life->open)
        return;
    const Receipt receipt =
        exchange->backend->bridge->act(std::move(exchange->call), [exchange](BridgeAnswer answer) {
            // A save has landed once it is answered; the close need not wait for the reply.
            exchange->save.reset();
            json::make_ascii(answer.json_text);
            answer.json_text.push_back('\0');
            auto memory = platform::seal_text(kChannelAnswerMemory, answer.json_text);
            const std::string_view outcome = memory ? outcome_text(answer) : kChannelRefused;
            auto held =
                std::make_shared<platform::UniqueFd>(memory ? std::move(*memory) : platform::UniqueFd());
            post_to_window(exchange->life,
                           [exchange, outcome, held] { exchange->answer(outcome, std::move(*held)); });
        });
    if (receipt != Receipt::Answering)
        exchange->answer(kChannelRefused, platform::UniqueFd());
}

// A call is taken only while the view shows the app's own page, as the bridge's address
// takes one; the extension offers the channel nowhere else.
gboolean message_received(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    const std::string_view name = webkit_user_message_get_name(message);
    if (name == kChannelOpenMessage) {
        backend->channel_open = true;
        return TRUE;
    }
    if (name != kChannelCallMessage)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
    if (!backend->is_app_uri(webkit_web_view_get_uri(view)) || !parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kChannelCallParameters.data())) || !descriptors ||
        g_unix_fd_list_get_length(descriptors) != 1) {
        reply(message, kChannelRefused, platform::UniqueFd());
        return TRUE;
    }
    auto exchange = std::make_shared<ChannelExchange>(backend, message);
    const char* token = nullptr;
    const char* command = nullptr;
    g_variant_get(parameters, "(&s&s)", &token, &command);
    exchange->token = token;
    exchange->command = command;
    if (is_library_save(exchange->command))
        exchange->save = backend->saves->hold();
    exchange->arguments_memory.reset(g_unix_fd_list_get(descriptors, 0, nullptr));
    run_off_main_thread([exchange] { read_call(*exchange); }, [exchange] { act_on_call(exchange); });
    return TRUE;
}

} // namespace

void open_library_channel(WebViewShell::Backend* backend) {
    const auto& folder = backend->options.web_extensions_folder;
    if (folder.empty() || !platform::is_present(folder / kExtensionFile))
        return say_channel_closed(backend, "no " + std::string(kExtensionFile) + " in " + folder.string());
    webkit_web_context_set_web_extensions_directory(backend->context, folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(backend->context,
                                                                   g_variant_new_string(kAppOrigin.data()));
}

void watch_library_channel(WebViewShell::Backend* backend) {
    g_signal_connect(backend->view, "user-message-received", G_CALLBACK(message_received), backend);
}

void library_channel_page_ready(WebViewShell::Backend* backend) {
    if (!backend->channel_open)
        say_channel_closed(backend, "the web process did not load " + std::string(kExtensionFile));
}

} // namespace mirrowvale::shell
