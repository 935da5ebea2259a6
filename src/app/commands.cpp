#include "app/arguments.h"
#include "app/command_table.h"
#include "app/startup_video.h"
#include "chat/chat_completion.h"
#include "chat/local_engine.h"
#include "config/app_identity.h"
#include "library/library_store.h"
#include "json/writer.h"

namespace mirrowvale::app {

Reply null_reply() {
    return Reply{"null"};
}

Reply text_reply(std::string_view text) {
    Reply reply;
    json::write_string(reply.json, text);
    return reply;
}

namespace {

Result<Reply> load_app_data_command(json::Value&, const platform::AppHandle& app) {
    auto loaded = library::load_app_data(app);
    if (!loaded)
        return loaded.error();
    return Reply{library::format_load_result(*loaded)};
}

Result<Reply> save_app_data_command(json::Value& args, const platform::AppHandle& app) {
    auto data = Arguments("save_app_data", args).record("data", library::decode_library_data);
    if (!data)
        return data.error();
    if (auto saved = library::save_app_data(app, *data); !saved)
        return saved.error();
    return null_reply();
}

Result<Reply> startup_video_path_command(json::Value&, const platform::AppHandle& app) {
    auto path = startup_video_path(app);
    if (!path)
        return path.error();
    return text_reply(*path);
}

Result<Reply> send_to_local_model_command(json::Value& args, const platform::AppHandle& app) {
    auto request = Arguments("send_to_local_model", args).record("request", [](json::Value&& value) {
        return chat::decode_model_request(value);
    });
    if (!request)
        return request.error();
    auto reply = chat::send_to_local_model(app, *request);
    if (!reply)
        return reply.error();
    const json::Value content(std::move(reply->content));
    const json::Field fields[] = {{"content", &content}};
    Reply answer;
    json::write_record(answer.json, fields, json::Layout::Compact);
    return answer;
}

Result<Reply> stop_local_chat_model_command(json::Value&, const platform::AppHandle&) {
    if (auto stopped = chat::stop_local_chat_model(); !stopped)
        return stopped.error();
    return null_reply();
}

Result<Reply> get_mirrowvale_version_command(json::Value&, const platform::AppHandle&) {
    return text_reply(config::kVersion);
}

} // namespace

const CommandTable& app_command_table() {
    // The library commands read or write the whole library file, which with many images takes
    // seconds, so they run on the blocking pool and the window stays responsive meanwhile. The
    // store serialises its own saves; the page sends them one at a time, in order.
    static const CommandTable table{
        {"load_app_data", Execution::BlockingJob, load_app_data_command,
         "Mirrowvale could not load its library"},
        {"save_app_data", Execution::BlockingJob, save_app_data_command,
         "Mirrowvale could not save its library"},
        {"startup_video_path", Execution::WindowThread, startup_video_path_command,
         "Mirrowvale could not locate its startup video"},
        {"send_to_local_model", Execution::Task, send_to_local_model_command,
         "Mirrowvale could not get a reply from its local AI engine"},
        {"stop_local_chat_model", Execution::WindowThread, stop_local_chat_model_command,
         "Mirrowvale could not stop its local AI engine"},
        {"get_mirrowvale_version", Execution::WindowThread, get_mirrowvale_version_command,
         "Mirrowvale could not read its installed version"},
    };
    return table;
}

} // namespace mirrowvale::app
