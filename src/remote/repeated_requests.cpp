/*
 * Lets a repeated request share the outcome of its first one. begin_once opens an entry for the
 * key, and answer_once closes it through finish, which hands the answer to the joined repeats and
 * then keeps or erases the entry. One mutex guards both the map and the queue of answered keys;
 * replies are taken out under it and called after it is released.
 */
#include "remote/repeated_requests.h"

#include "remote/phone_limits.h"

namespace mirrowvale::remote {

RepeatedRequests::Turn RepeatedRequests::begin(const std::string& key, PhoneReply reply) {
    std::optional<PhoneAnswer> answered;
    std::optional<PhoneReply> crowded_out;
    {
        std::lock_guard lock(m_mutex);
        forget_old(std::chrono::steady_clock::now());
        // The empty entry marks the key as in progress: until finish settles it, later repeats
        // join it instead of starting again.
        auto [entry, added] = m_entries.try_emplace(key);
        if (added)
            return Turn::First;
        if (!entry->second.answer) {
            crowded_out = join_repeat(entry->second.joined, reply);
        } else {
            answered = entry->second.answer;
        }
    }
    // Replies run outside the lock, so one that calls back into this table cannot deadlock.
    if (crowded_out)
        (*crowded_out)(busy_answer());
    if (!answered)
        return Turn::Joined;
    reply(std::move(*answered));
    return Turn::Answered;
}

void RepeatedRequests::finish(const std::string& key, const PhoneAnswer& answer, bool keep) {
    std::vector<PhoneReply> joined;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        joined = std::move(found->second.joined);
        if (keep) {
            found->second.joined.clear();
            found->second.answer = answer;
            found->second.answered_at = std::chrono::steady_clock::now();
            m_answered.push_back(key);
        } else {
            m_entries.erase(found);
        }
        forget_old(std::chrono::steady_clock::now());
    }
    for (auto& reply : joined)
        reply(answer);
}

// Answered keys leave after their age, and the oldest leave first once there are more than
// the limit; keys still with the desktop stay (the waiting limit bounds them).
void RepeatedRequests::forget_old(std::chrono::steady_clock::time_point now) {
    while (!m_answered.empty()) {
        auto found = m_entries.find(m_answered.front());
        const bool gone = found == m_entries.end() || !found->second.answer;
        // Keys are queued in the order they were answered, so the first one that is young enough
        // and within the limit ends the sweep. With a limit of 2 and three fresh keys, the first
        // is dropped and the second stops the loop.
        if (!gone && m_answered.size() <= m_limit && now - found->second.answered_at < m_age)
            break;
        if (!gone)
            m_entries.erase(found);
        m_answered.pop_front();
    }
}

std::optional<PhoneReply> join_repeat(std::vector<PhoneReply>& joined, PhoneReply reply) {
    std::optional<PhoneReply> crowded_out;
    if (joined.size() >= kJoinedLimit) {
        crowded_out = std::move(joined.front());
        joined.erase(joined.begin());
    }
    joined.push_back(std::move(reply));
    return crowded_out;
}

RepeatedRequests& repeated_requests() {
    static RepeatedRequests table(kRememberedRequestLimit, kRememberedRequestAge);
    return table;
}

std::optional<std::string> repeat_key(const std::string& device,
                                      const std::optional<std::string>& request_id) {
    if (!request_id || request_id->empty())
        return std::nullopt;
    // A device id never holds a line break (it arrived in a header), so the key is
    // unambiguous.
    return device + "\n" + *request_id;
}

bool begin_once(const std::optional<std::string>& key, const PhoneReply& reply) {
    return !key || repeated_requests().begin(*key, reply) == RepeatedRequests::Turn::First;
}

void answer_once(const std::optional<std::string>& key, const PhoneReply& reply, PhoneAnswer answer,
                 bool settled) {
    // The key is settled before the reply goes out, so a phone that repeats at once finds it
    // already kept or freed.
    if (key)
        repeated_requests().finish(*key, answer, settled);
    reply(std::move(answer));
}

} // namespace mirrowvale::remote
