/*
 * Builds the phone's answers as plain data in two shapes: JSON, which keeps the default content
 * type and carries errors under one key, and plain text, which sets its own. The fixed answers for
 * pairing, load, length and record errors each go through one of the two.
 */
#include "remote/phone_answer.h"

#include "json/writer.h"

namespace mirrowvale::remote {

PhoneAnswer json_answer(int status, std::string json_text) {
    PhoneAnswer answer;
    answer.status = status;
    answer.body = std::move(json_text);
    return answer;
}

PhoneAnswer error_answer(int status, std::string_view message) {
    std::string body = "{\"error\":";
    // write_string supplies the quotes and escapes, so a message that itself holds a quotation
    // mark still gives valid JSON.
    json::write_string(body, message);
    body += '}';
    return json_answer(status, std::move(body));
}

PhoneAnswer not_paired_answer() {
    return error_answer(401, "This Mirrowvale companion is not paired with the desktop app.");
}

PhoneAnswer busy_answer() {
    return error_answer(503,
                        "Mirrowvale Remote Access is busy with other phone requests. Try again in a moment.");
}

PhoneAnswer plain_refusal(int status, std::string text) {
    PhoneAnswer answer;
    answer.status = status;
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = std::move(text);
    return answer;
}

PhoneAnswer length_refusal() {
    return plain_refusal(413, "Failed to buffer the request body: length limit exceeded");
}

PhoneAnswer record_refusal(const Error& reader_error) {
    return plain_refusal(422,
                         "Failed to deserialize the JSON body into the target type: " + reader_error.message);
}

} // namespace mirrowvale::remote
