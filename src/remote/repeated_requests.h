#pragma once

// The outcomes of the paired phone's recent changes and chat turns, by the request id the
// phone made for each. A phone that sends the same request again (its own retry after a
// lost answer, or a copy) gets the first request's outcome, or waits for it while the
// first is still with the desktop; the desktop never sees the request twice.
//
// Kept are the outcomes the desktop gave, and the end of a request the page had claimed
// (its time-out, or its page gone), since that one may have been applied. A request that
// timed out before the page claimed it, or that never reached the page, was not applied,
// so a retry is a new try.
//
// A phone that keeps retrying while its request is with the desktop holds only a few
// waits: past kJoinedLimit the oldest joined repeat is told the server is busy.

#include "remote/phone_answer.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirrowvale::remote {

class RepeatedRequests {
  public:
    enum class Turn {
        // The request is new: the caller handles it and must call finish.
        First,
        // The same request is with the desktop: `reply` receives its outcome.
        Joined,
        // The same request was answered: `reply` has received that answer.
        Answered,
    };

    RepeatedRequests(size_t limit, std::chrono::milliseconds age) : m_limit(limit), m_age(age) {}

    Turn begin(const std::string& key, PhoneReply reply);
    // Hands `answer` to every request that joined the first; keeps it for later repeats
    // when `keep`, else forgets the key.
    void finish(const std::string& key, const PhoneAnswer& answer, bool keep);

  private:
    struct Entry {
        std::vector<PhoneReply> joined;
        std::optional<PhoneAnswer> answer;
        std::chrono::steady_clock::time_point answered_at;
    };
    void forget_old(std::chrono::steady_clock::time_point now);

    const size_t m_limit;
    const std::chrono::milliseconds m_age;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    // Answered keys, oldest first.
    std::deque<std::string> m_answered;
};

// Adds a repeat to the ones waiting together for their first request's outcome. Past
// kJoinedLimit the oldest is returned, for the caller to tell the server is busy once it
// holds no lock: the phone retries when it lost its connection, so the oldest repeat is
// the one nobody reads any more.
std::optional<PhoneReply> join_repeat(std::vector<PhoneReply>& joined, PhoneReply reply);

// The process's table, which outlives any one start of Remote Access.
RepeatedRequests& repeated_requests();

// The table key of a request: the phone's device and its request id. Nothing when the
// phone sent no id (such a request is handled on its own every time).
std::optional<std::string> repeat_key(const std::string& device,
                                      const std::optional<std::string>& request_id);

// The two ends of a request with an optional key: `begin_once` is false when a repeat was
// answered or joined (the request is done here); `answer_once` sends the answer and settles
// the key, keeping the answer when it is `settled` (see above).
bool begin_once(const std::optional<std::string>& key, const PhoneReply& reply);
void answer_once(const std::optional<std::string>& key, const PhoneReply& reply, PhoneAnswer answer,
                 bool settled);

} // namespace mirrowvale::remote
