/*
 * Takes the values of a credit template out of parsed JSON and writes ids and dates back. An
 * absent member, a wrong container or malformed text goes through refuse, while a scalar of the
 * wrong type fails in get_ref, which throws the library's own type_error. No state is kept between
 * calls.
 */
#include "credit/json_reading.hpp"

#include "platform/json_read.hpp"
#include "platform/uuid.hpp"

namespace varnelt::CreditJSON {

void refuse(const std::string& why, const nlohmann::json& at) { JsonRead::refuse(why, at); }

const nlohmann::json& object(const nlohmann::json& j, std::string_view what) {
    if (!j.is_object()) refuse(std::string(what) + " must be an object", j);
    return j;
}

// The reference points into the document, which must outlive it. A member holding null counts as
// present here, unlike in optional.
const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) refuse(std::string("missing key \"") + key + "\"", object);
    return *it;
}

const nlohmann::json* optional(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string text(const nlohmann::json& j) { return j.get_ref<const std::string&>(); }

std::vector<std::string> texts(const nlohmann::json& j) {
    if (!j.is_array()) refuse("expected an array of texts", j);
    std::vector<std::string> out;
    out.reserve(j.size());
    for (const auto& item : j) out.push_back(item.get_ref<const std::string&>());
    return out;
}

bool boolean(const nlohmann::json& j) { return j.get_ref<const bool&>(); }

std::string uuid(const nlohmann::json& j) {
    auto read = uuidFromText(j.get_ref<const std::string&>());
    if (!read) refuse("malformed UUID", j);
    return std::move(*read);
}

// Text that is no UUID is written unchanged instead of being refused.
nlohmann::json uuidJSON(const std::string& id) { return uuidFromText(id).value_or(id); }

Instant date(const nlohmann::json& j) {
    const auto read = dates::parseISO8601(j.get_ref<const std::string&>());
    if (!read) refuse("malformed date", j);
    // A fraction of a second is read but not kept: a date reads as it will be written again.
    return std::chrono::floor<std::chrono::seconds>(*read);
}

// Flooring goes to the earlier second before 1970 too, so half a second before the epoch is
// written as 23:59:59.
nlohmann::json dateJSON(Instant at) {
    return dates::iso8601(std::chrono::floor<std::chrono::seconds>(at), TimeZone::utc());
}

}  // namespace varnelt::CreditJSON
