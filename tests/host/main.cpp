// mirrowvale-test-host: runs the real command table behind HTTP on 127.0.0.1 so tests
// can call commands the way the page does. Test-only; never installed.
//
//   mirrowvale-test-host [--port N]     (0 or no port: a free port)
//   POST /__invoke  {"cmd": NAME, "args": {...}}  ->  {"ok": RESULT} | {"error": MESSAGE}

#include "app/dispatch.h"
#include "json/page_reader.h"
#include "json/writer.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

using namespace mirrowvale;

namespace {

struct Answer {
    app::Outcome outcome;
    std::string json_text;
};

std::string answer_body(const Answer& answer) {
    return std::string(answer.outcome == app::Outcome::Resolved ? "{\"ok\":" : "{\"error\":") +
           answer.json_text + "}";
}

void refuse(httplib::Response& response, std::string_view message) {
    std::string text;
    json::write_string(text, message);
    response.status = 400;
    response.set_content("{\"error\":" + text + "}", "application/json");
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: mirrowvale-test-host [--port N]\n");
            return 2;
        }
    }

    // The window thread of the real app: window-thread commands run here one at a time.
    asio::io_context window;
    auto keep_running = asio::make_work_guard(window);
    const platform::AppHandle app_handle;
    httplib::Server server;

    server.Post("/__invoke", [&](const httplib::Request& request, httplib::Response& response) {
        auto body = json::read_page_json(request.body);
        if (!body)
            return refuse(response, "the request body is not JSON: " + body.error().message);
        if (!body->is_object() || !body->contains("cmd") || !(*body)["cmd"].is_string())
            return refuse(response, "the request body needs a text `cmd`");

        auto answered = std::make_shared<std::promise<Answer>>();
        auto future = answered->get_future();
        app::Call call;
        call.name = (*body)["cmd"].get<std::string>();
        if (body->contains("args"))
            call.args = std::move((*body)["args"]);
        call.app = &app_handle;
        call.resolver = std::make_shared<app::Resolver>([answered](app::Outcome outcome, std::string text) {
            answered->set_value({outcome, std::move(text)});
        });

        asio::post(window, [call = std::move(call)]() mutable {
            auto resolver = call.resolver;
            auto name = call.name;
            if (!app::dispatch_command(app::app_command_table(), std::move(call), app::runtime()))
                resolver->reject(app::not_found_message(name));
        });
        response.set_content(answer_body(future.get()), "application/json");
    });

    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                          : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "mirrowvale-test-host: could not listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%d\n", bound);
    std::fflush(stdout);

    asio::signal_set stop_signals(window, SIGINT, SIGTERM);
    stop_signals.async_wait([&](const std::error_code&, int) {
        server.stop();
        keep_running.reset();
        window.stop();
    });
    std::thread http([&] { server.listen_after_bind(); });
    window.run();
    server.stop();
    http.join();
    return 0;
}
