/*
 * Matches a parsed value against a list of field rules and checks the kind of single values,
 * returning a mismatch as an Error. take_record_fields lends pointers into the record, so the
 * record has to outlive them and keep its shape while they are used. take_sequence moves an array
 * out of the value it is given, while read_text and read_flag leave theirs as it was.
 */
#include "json/record_reader.h"

namespace mirrowvale::json {

Error invalid_type(const Value& found, std::string_view expected) {
    return Error{"invalid type: " + describe_found(found) + ", expected " + std::string(expected)};
}

Result<std::vector<Value*>> take_record_fields(Value& record, std::string_view record_name,
                                               std::span<const FieldRule> fields) {
    std::vector<Value*> found(fields.size(), nullptr);
    if (record.is_object()) {
        // Goes by the rules, not by the record's keys, so the error names the first missing
        // required field in field order.
        for (size_t i = 0; i < fields.size(); ++i) {
            auto member = record.find(fields[i].name);
            if (member != record.end())
                found[i] = &*member;
            else if (fields[i].presence == Presence::Required)
                return Error{"missing field `" + std::string(fields[i].name) + "`"};
        }
        return found;
    }
    if (record.is_array()) {
        auto& items = record.get_ref<Value::array_t&>();
        const auto length = std::to_string(items.size());
        if (items.size() > fields.size())
            return Error{"invalid length " + length + ", expected fewer elements in array"};
        // With a required, an optional and a defaulted field, two items leave the third pointer
        // null, but one item is refused as "invalid length 1".
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i < items.size())
                found[i] = &items[i];
            else if (fields[i].presence != Presence::Defaulted)
                return Error{"invalid length " + length + ", expected struct " + std::string(record_name) +
                             " with " + std::to_string(fields.size()) + " elements"};
        }
        return found;
    }
    return invalid_type(record, "struct " + std::string(record_name));
}

Result<std::string> read_text(const Value& value) {
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<bool> read_flag(const Value& value) {
    if (!value.is_boolean())
        return invalid_type(value, "a boolean");
    return value.get<bool>();
}

Result<Value> take_sequence(Value& value) {
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    return std::move(value);
}

} // namespace mirrowvale::json
