#pragma once
// Codes in braces inside field texts ({anno}, {nomefile}, ...) and their expansion per photo.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/dates.hpp"

namespace varnelt::IPTCCodes {

enum class Code { date, time, camera, fileName, number, year, total };

const std::vector<Code>& allCodes();
std::string_view toText(Code code);                       // the case name
std::optional<Code> codeFromText(std::string_view text);  // exact case name
std::string_view token(Code code);                        // "{data}", "{ora}", ...
bool needsDate(Code code);

void to_json(nlohmann::json& j, Code code);
// Throws nlohmann::json::exception for a text that is not a case name.
void from_json(const nlohmann::json& j, Code& code);

// Name (folded) to code; built once and shared.
const std::map<std::string, Code>& aliases();
// Case- and diacritic-insensitive folding without a locale; nothing trimmed.
std::string foldName(std::string_view name);

struct Context {
    std::optional<Instant> date;
    std::optional<std::string> camera;
    std::string fileName;
    std::optional<std::int64_t> number;
    TimeZone timeZone = TimeZone::utc();
    std::optional<std::int64_t> total;
    std::map<std::string, std::string> named;  // keys stored folded

    Context() = default;
    Context(std::optional<Instant> date, std::optional<std::string> camera, std::string fileName,
            std::optional<std::int64_t> number, TimeZone timeZone, std::optional<std::int64_t> total,
            const std::map<std::string, std::string>& named);

    // The value of a built-in code in this context.
    std::string value(Code code) const;
    bool operator==(const Context&) const = default;
};

std::string expand(std::string_view text, const Context& context);
std::vector<Code> codes(std::string_view text);
std::vector<std::string> emptyCodes(std::string_view text, const Context& context);
std::vector<std::string> unknownCodes(std::string_view text, const Context& context);

}  // namespace varnelt::IPTCCodes
