/*
 * Decides which write modes a field offers, which it starts with and which one takes effect, and
 * turns modes into text and JSON and back through one name table. The menu from allowed and the
 * fallback in effective both rest on isNoAdd, so they agree on each field.
 */
#include "credit/write_mode.hpp"

#include <nlohmann/json.hpp>

#include "platform/enum_names.hpp"

namespace varnelt {

namespace {

constexpr EnumNames<WriteMode::Case, 4> kNames({"replace", "ifEmpty", "add", "clear"});

}  // namespace

const std::array<WriteMode, 4>& WriteMode::allCases() {
    static constexpr std::array<WriteMode, 4> cases = {replace, ifEmpty, add, clear};
    return cases;
}

std::vector<WriteMode> WriteMode::allowed(IPTCField field) {
    if (isNoAdd(field)) return {replace, ifEmpty, clear};
    return {allCases().begin(), allCases().end()};
}

WriteMode WriteMode::defaultMode(IPTCField field) {
    return field == IPTCField::title || field == IPTCField::caption ? ifEmpty : replace;
}

WriteMode WriteMode::effective(WriteMode mode, IPTCField field) {
    // The explicit WriteMode is needed: Case and WriteMode convert to each other, so a bare
    // `replace` would make the conditional ambiguous.
    return mode == add && isNoAdd(field) ? WriteMode(replace) : mode;
}

std::string_view toText(WriteMode mode) { return kNames.text(mode.value); }

std::optional<WriteMode> writeModeFromText(std::string_view text) {
    if (const auto found = kNames.fromText(text)) return WriteMode(*found);
    return std::nullopt;
}

void to_json(nlohmann::json& j, WriteMode mode) { j = std::string(toText(mode)); }
void from_json(const nlohmann::json& j, WriteMode& mode) { mode = kNames.fromJSON(j, "write mode"); }

}  // namespace varnelt
