#pragma once
// Projects and code lists crossing into and out of files: the encoder of the project file (and
// of the library's text), the project file's decoding, and a code-list file's text whatever its
// encoding. Pure functions, any thread.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "credit/credit_project.hpp"

namespace varnelt::workspace {

using JSONEncoder = std::function<std::string(const nlohmann::json&)>;

// Pretty printed with the keys of every object sorted; dates are ISO 8601 texts in the values.
JSONEncoder makeJSONEncoder();

// One project as a project file's bytes (UTF-8 JSON).
std::string encodeProject(const CreditProject& project);
// A project file's bytes as a project, by the library's strict rules; throws nlohmann's error
// for bytes that are not JSON, nest too deep or miss or mistype a member.
CreditProject decodeProject(std::string_view bytes);

// UTF-16 after its byte-order mark; otherwise, for bytes without a NUL, UTF-8, else
// Windows-1252, else ISO Latin-1; a leading U+FEFF is dropped. Throws std::system_error with
// EILSEQ for text in none of them.
std::string decodeCodeListText(std::string_view bytes);

}  // namespace varnelt::workspace
