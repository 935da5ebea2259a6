#pragma once

// The stand-in download server (tests/standins/update-server) as a child process with
// its own throwaway authority, one per test suite.

#include "support/child_process.h"
#include "support/temp_folder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace mirrowvale::testing {

struct UpdateServer {
    TempFolder folder;
    std::unique_ptr<ChildProcess> process;
    std::string origin;
    std::string ca_file;
    int port = 0;
    int silent_port = 0;

    UpdateServer() {
        process = std::make_unique<ChildProcess>(
            MIRROWVALE_NODE, std::vector<std::string>{MIRROWVALE_UPDATE_SERVER, "--dir", folder.path().string()});
        // Making the keys takes a moment; a stuck start fails the suite instead of hanging it.
        auto line = process->read_line(std::chrono::seconds(20));
        if (!line)
            throw std::runtime_error("the update stand-in did not start");
        auto ready = nlohmann::json::parse(*line);
        origin = ready["origin"].get<std::string>();
        ca_file = ready["caFile"].get<std::string>();
        port = ready["port"].get<int>();
        silent_port = ready["silentPort"].get<int>();
    }
};

} // namespace mirrowvale::testing
