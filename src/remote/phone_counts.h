#pragma once

// What the phone server counts against the bounds of phone_limits.h: the connections of
// every client address and in all, and the requests that wait for the desktop page. Safe
// to use from any thread.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace mirrowvale::remote {

class PhoneCounts {
  public:
    PhoneCounts(size_t max_connections, size_t max_client_connections, size_t max_waiting)
        : m_max_connections(max_connections), m_max_client(max_client_connections),
          m_max_waiting(max_waiting) {}

    enum class Admission { Admitted, OverClientLimit, TableFull };
    // A connection from `client` is counted only when Admitted.
    Admission try_connect(const std::string& client);
    void disconnect(const std::string& client);
    bool try_wait();
    void end_wait();

  private:
    const size_t m_max_connections;
    const size_t m_max_client;
    const size_t m_max_waiting;
    std::mutex m_mutex;
    size_t m_connections = 0;
    size_t m_waiting = 0;
    std::unordered_map<std::string, size_t> m_clients;
};

} // namespace mirrowvale::remote
