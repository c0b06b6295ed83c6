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

// A text read once for its codes, then checked and expanded in many contexts: planning meets the
// same template texts for every photo. The functions below read the text each time.
class Parsed {
public:
    explicit Parsed(std::string_view text);

    const std::string& text() const { return text_; }
    // The built-in codes the text uses, in order, repeats kept.
    std::vector<Code> codes() const;
    // Each group whose name is neither a built-in code nor a named key, with its braces.
    std::vector<std::string> unknownCodes(const Context& context) const;
    // The names of the groups, built-in or named, whose value is blank in the context.
    std::vector<std::string> emptyCodes(const Context& context) const;
    // Every code replaced by its value, unknown ones kept, trimmed of spaces and tabs; a text
    // without a brace comes back unchanged.
    std::string expand(const Context& context) const;
    // expand() when emptyCodes() finds nothing, none otherwise: each value is looked up once.
    std::optional<std::string> expandWhenFilled(const Context& context) const;

private:
    struct Group {
        std::size_t begin = 0, end = 0;  // the braces included
        std::string folded;              // the name, folded
        std::optional<Code> code;        // when the name is a built-in code
    };
    std::string text_;
    // Checks see groups without an inner brace; expansion takes a brace to the next closing one.
    std::vector<Group> checked_;
    std::vector<Group> expanded_;

    // Each built-in code's value, made once for one call however often the text uses it.
    class Values;
    std::string expandWith(Values& values) const;
};

std::string expand(std::string_view text, const Context& context);
std::vector<Code> codes(std::string_view text);
std::vector<std::string> emptyCodes(std::string_view text, const Context& context);
std::vector<std::string> unknownCodes(std::string_view text, const Context& context);

}  // namespace varnelt::IPTCCodes
