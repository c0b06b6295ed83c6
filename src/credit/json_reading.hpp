#pragma once
// Strict reading of the credit templates' JSON: a missing required key or a value of the wrong
// type refuses the whole document with the decoder's error; unknown keys are ignored.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dates.hpp"

namespace varnelt::CreditJSON {

[[noreturn]] void refuse(const std::string& why, const nlohmann::json& at);

// The value itself, when it is an object.
const nlohmann::json& object(const nlohmann::json& j, std::string_view what);
// The member under key; its absence refuses.
const nlohmann::json& required(const nlohmann::json& object, const char* key);
// The member under key, or null when it is missing or holds null.
const nlohmann::json* optional(const nlohmann::json& object, const char* key);

std::string text(const nlohmann::json& j);
std::vector<std::string> texts(const nlohmann::json& j);
bool boolean(const nlohmann::json& j);
// A UUID in either letter case, held upper-case.
std::string uuid(const nlohmann::json& j);
// A UUID written upper-case.
nlohmann::json uuidJSON(const std::string& id);
// An internet date-time with a zone designator, to the whole second; a bare date refuses.
Instant date(const nlohmann::json& j);
// Whole seconds in UTC with "Z".
nlohmann::json dateJSON(Instant at);

}  // namespace varnelt::CreditJSON
