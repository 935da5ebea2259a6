#include "app/arguments.h"
#include "app/command_table.h"
#include "app/startup_video.h"
#include "chat/chat_completion.h"
#include "chat/local_engine.h"
#include "config/app_identity.h"
#include "exchange/export_folder.h"
#include "exchange/export_writer.h"
#include "library/library_store.h"
#include "online/update_check.h"
#include "remote/phone_requests.h"
#include "remote/phone_routes.h"
#include "remote/remote_server.h"
#include "studio/image_generation.h"
#include "studio/image_studio_runtime.h"
#include "studio/studio_outputs.h"
#include "json/page_reader.h"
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
    return Reply{TRY(library::load_app_data_reply(app))};
}

Result<Reply> save_app_data_command(json::Value& args, const platform::AppHandle& app) {
    auto data = TRY(Arguments("save_app_data", args).record("data", library::decode_library_data));
    TRY(library::save_app_data(app, data));
    return null_reply();
}

// A save's text is written to the file straight from where it lies wherever the store can,
// and read into values, exactly as the bridge reads any call, only where it can't.
Result<Reply> save_app_data_text_command(const shell::ArgumentsText& args, const platform::AppHandle& app) {
    if (auto saved = library::save_app_data_as_sent(app, args.text, args.readable_past_end)) {
        TRY(std::move(*saved));
        return null_reply();
    }
    auto values = json::read_page_json_in_place(args.text, args.readable_past_end, shell::kArgumentsNesting);
    if (!values)
        return Error{shell::unreadable_call_message("save_app_data", values.error().message)};
    return save_app_data_command(*values, app);
}

Result<Reply> startup_video_path_command(json::Value&, const platform::AppHandle& app) {
    return text_reply(TRY(startup_video_path(app)));
}

Result<Reply> send_to_local_model_command(json::Value& args, const platform::AppHandle& app) {
    auto request = TRY(Arguments("send_to_local_model", args).record("request", [](json::Value&& value) {
        return chat::decode_model_request(value);
    }));
    auto reply = TRY(chat::send_to_local_model(app, request));
    const json::Value content(std::move(reply.content));
    const json::Field fields[] = {{"content", &content}};
    Reply answer;
    json::write_record(answer.json, fields, json::Layout::Compact);
    return answer;
}

Result<Reply> stop_local_chat_model_command(json::Value&, const platform::AppHandle&) {
    TRY(chat::stop_local_chat_model());
    return null_reply();
}

Result<Reply> get_mirrowvale_version_command(json::Value&, const platform::AppHandle&) {
    return text_reply(config::kVersion);
}

Result<Reply> check_for_mirrowvale_update_command(json::Value&, const platform::AppHandle&) {
    auto result = TRY(online::check_for_mirrowvale_update(online::online_settings(), config::kVersion));
    return Reply{online::format_update_check_result(result)};
}

Result<Reply> open_mirrowvale_download_page_command(json::Value&, const platform::AppHandle&) {
    TRY(online::open_mirrowvale_download_page(online::online_settings()));
    return null_reply();
}

Result<Reply> write_export_file_command(json::Value& args, const platform::AppHandle&) {
    Arguments arguments("write_export_file", args);
    auto folder = TRY(arguments.text("exportFolder"));
    auto name = TRY(arguments.text("fileName"));
    auto contents = TRY(arguments.text("contents"));
    return text_reply(TRY(exchange::write_export_file(folder, name, contents)));
}

Result<Reply> choose_export_folder_command(json::Value&, const platform::AppHandle&) {
    auto folder = TRY(exchange::choose_export_folder());
    if (!folder)
        return null_reply();
    return text_reply(*folder);
}

Result<Reply> start_remote_access_command(json::Value&, const platform::AppHandle& app) {
    return Reply{remote::format_remote_access_status(TRY(remote::start_remote_access(app)))};
}

Result<Reply> stop_remote_access_command(json::Value&, const platform::AppHandle&) {
    TRY(remote::stop_remote_access());
    return null_reply();
}

Result<Reply> remote_access_status_command(json::Value&, const platform::AppHandle&) {
    return Reply{remote::format_remote_access_status(TRY(remote::remote_access_status()))};
}

Result<Reply> remote_access_qr_svg_command(json::Value&, const platform::AppHandle&) {
    return text_reply(TRY(remote::remote_access_qr_svg()));
}

Result<Reply> remote_access_revoke_device_command(json::Value&, const platform::AppHandle&) {
    TRY(remote::remote_access_revoke_device());
    return null_reply();
}

Result<Reply> remote_access_approve_pairing_command(json::Value& args, const platform::AppHandle&) {
    Arguments arguments("remote_access_approve_pairing", args);
    auto request_id = TRY(arguments.text("requestId"));
    auto approved = TRY(arguments.flag("approved"));
    TRY(remote::remote_access_approve_pairing(request_id, approved));
    return null_reply();
}

Result<Reply> remote_access_claim_request_command(json::Value& args, const platform::AppHandle&) {
    auto request_id = TRY(Arguments("remote_access_claim_request", args).text("requestId"));
    return Reply{remote::remote_access_claim_request(request_id) ? "true" : "false"};
}

Result<Reply> remote_access_complete_chat_command(json::Value& args, const platform::AppHandle&) {
    auto request = TRY(
        Arguments("remote_access_complete_chat", args).record("request", remote::read_complete_chat_request));
    TRY(remote::remote_access_complete_chat(request));
    return null_reply();
}

Result<Reply> remote_access_complete_mutation_command(json::Value& args, const platform::AppHandle&) {
    auto request = TRY(Arguments("remote_access_complete_mutation", args)
                           .record("request", remote::read_complete_mutation_request));
    TRY(remote::remote_access_complete_mutation(request));
    return null_reply();
}

Result<Reply> image_studio_status_command(json::Value&, const platform::AppHandle&) {
    return Reply{studio::format_image_studio_status(studio::image_studio_status())};
}

Result<Reply> start_image_studio_command(json::Value&, const platform::AppHandle&) {
    TRY(studio::start_image_studio());
    return null_reply();
}

Result<Reply> prepare_image_studio_session_command(json::Value&, const platform::AppHandle&) {
    TRY(studio::prepare_image_studio_session());
    return null_reply();
}

Result<Reply> stop_image_studio_runtime_command(json::Value&, const platform::AppHandle&) {
    TRY(studio::stop_image_studio_runtime());
    return null_reply();
}

Result<Reply> generate_image_studio_image_command(json::Value& args, const platform::AppHandle& app) {
    auto request =
        TRY(Arguments("generate_image_studio_image", args).record("request", studio::read_generate_request));
    auto image = TRY(studio::generate_image_studio_image(
        request,
        [&app](const studio::ImageStudioProgress& progress) {
            if (app.emit)
                app.emit("image-studio-progress", studio::format_image_studio_progress(progress));
        },
        [&app](std::string message) {
            if (app.emit)
                app.emit(std::string(studio::kComfyMessageEvent), std::move(message));
        }));
    return Reply{studio::format_generate_result(image)};
}

Result<Reply> delete_image_studio_output_command(json::Value& args, const platform::AppHandle&) {
    auto image = TRY(Arguments("delete_image_studio_output", args).text("imageData"));
    auto removed = TRY(studio::delete_image_studio_output(image, studio::load_runtime_config));
    return Reply{std::to_string(removed)};
}

// Every page call, in the window and in the test host, finds its command through the
// table, so handing chat the stop of Image Studio here puts it in place before the first
// chat request can run.
bool hand_over_ai_runtimes() {
    chat::set_stop_other_ai_runtime(studio::stop_image_studio_runtime);
    return true;
}

} // namespace

const CommandTable& app_command_table() {
    [[maybe_unused]] static const bool handed_over = hand_over_ai_runtimes();
    // The library commands read or write the whole library file, which with many images takes
    // seconds, so they run on the blocking pool and the window stays responsive meanwhile. The
    // store serialises its own saves; the page sends them one at a time, in order.
    static const CommandTable table{
        {"load_app_data", Execution::BlockingJob, load_app_data_command,
         "Mirrowvale could not load its library"},
        {"save_app_data", Execution::BlockingJob, save_app_data_command,
         "Mirrowvale could not save its library", save_app_data_text_command},
        {"startup_video_path", Execution::WindowThread, startup_video_path_command,
         "Mirrowvale could not locate its startup video"},
        {"send_to_local_model", Execution::Task, send_to_local_model_command,
         "Mirrowvale could not get a reply from its local AI engine"},
        {"stop_local_chat_model", Execution::WindowThread, stop_local_chat_model_command,
         "Mirrowvale could not stop its local AI engine"},
        {"get_mirrowvale_version", Execution::WindowThread, get_mirrowvale_version_command,
         "Mirrowvale could not read its installed version"},
        // The check waits up to seven seconds for the vendor's server in a blocking HTTPS
        // client, so it waits on the blocking pool and holds none of the runtime's workers;
        // opening the download page only hands an address to the system.
        {"check_for_mirrowvale_update", Execution::BlockingJob, check_for_mirrowvale_update_command,
         "Mirrowvale could not complete its update check"},
        {"open_mirrowvale_download_page", Execution::WindowThread, open_mirrowvale_download_page_command,
         "Mirrowvale could not open the download page"},
        // An export can be a large transcript or a character with its images, and the folder
        // dialog is another program that stays open until the user answers it; both run on
        // the blocking pool, so the window keeps drawing and answering meanwhile.
        {"write_export_file", Execution::BlockingJob, write_export_file_command,
         "Mirrowvale could not write the exported file"},
        {"choose_export_folder", Execution::BlockingJob, choose_export_folder_command,
         "Mirrowvale could not open the export folder picker"},
        // Starting Remote Access binds a port and looks up the LAN address, so it runs off
        // the window thread; the other Remote Access commands only touch memory.
        {"start_remote_access", Execution::Task, start_remote_access_command,
         "Mirrowvale could not start Remote Access"},
        {"stop_remote_access", Execution::WindowThread, stop_remote_access_command,
         "Mirrowvale could not stop Remote Access"},
        {"remote_access_status", Execution::WindowThread, remote_access_status_command,
         "Mirrowvale could not read Remote Access status"},
        {"remote_access_qr_svg", Execution::WindowThread, remote_access_qr_svg_command,
         "Mirrowvale could not create the pairing QR code"},
        {"remote_access_revoke_device", Execution::WindowThread, remote_access_revoke_device_command,
         "Mirrowvale could not revoke the remote device"},
        {"remote_access_approve_pairing", Execution::WindowThread, remote_access_approve_pairing_command,
         "Mirrowvale could not finish pairing"},
        {"remote_access_claim_request", Execution::WindowThread, remote_access_claim_request_command,
         "Mirrowvale could not take the phone request"},
        {"remote_access_complete_chat", Execution::WindowThread, remote_access_complete_chat_command,
         "Mirrowvale could not complete the remote reply"},
        {"remote_access_complete_mutation", Execution::WindowThread, remote_access_complete_mutation_command,
         "Mirrowvale could not complete the remote library change"},
        // The status probes for at most a moment and the stop only ends a process this
        // application started, so both answer on the window thread; the start and the
        // session preparation wait for ComfyUI for up to minutes, on the blocking pool.
        {"image_studio_status", Execution::WindowThread, image_studio_status_command,
         "Mirrowvale could not read Image Studio status"},
        {"start_image_studio", Execution::BlockingJob, start_image_studio_command,
         "Mirrowvale could not start Image Studio background task"},
        {"prepare_image_studio_session", Execution::BlockingJob, prepare_image_studio_session_command,
         "Mirrowvale could not prepare the Image Studio session"},
        {"stop_image_studio_runtime", Execution::WindowThread, stop_image_studio_runtime_command,
         "Mirrowvale could not stop Image Studio"},
        // A generation holds its thread of the blocking pool for as long as ComfyUI works,
        // up to a quarter of an hour. Removing an unkept image's output copies only walks
        // the output folder, opening just the files of the image's size.
        {"generate_image_studio_image", Execution::BlockingJob, generate_image_studio_image_command,
         "Mirrowvale Image Studio background task failed"},
        {"delete_image_studio_output", Execution::WindowThread, delete_image_studio_output_command,
         "Mirrowvale could not clean up the Image Studio output"},
    };
    return table;
}

} // namespace mirrowvale::app
