#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnelt {
// A random (version 4) UUID in upper-case text form, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string randomUUID();
// A UUID read from text: the 36-character hyphenated form (8-4-4-4-12 hexadecimal digits) in
// either letter case, given back upper-case so that one identity has one spelling; absent for
// any other text.
std::optional<std::string> uuidFromText(std::string_view text);
}  // namespace varnelt
