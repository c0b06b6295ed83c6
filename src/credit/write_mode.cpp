#include "credit/write_mode.hpp"

#include <nlohmann/json.hpp>

namespace varnelt {

namespace {

constexpr std::array<std::string_view, 4> kNames = {"replace", "ifEmpty", "add", "clear"};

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
    return mode == add && isNoAdd(field) ? WriteMode(replace) : mode;
}

std::string_view toText(WriteMode mode) {
    const auto index = static_cast<std::size_t>(mode.value);
    return index < kNames.size() ? kNames[index] : std::string_view{};
}

std::optional<WriteMode> writeModeFromText(std::string_view text) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == text) return WriteMode(static_cast<WriteMode::Case>(i));
    return std::nullopt;
}

void to_json(nlohmann::json& j, WriteMode mode) { j = std::string(toText(mode)); }

void from_json(const nlohmann::json& j, WriteMode& mode) {
    const auto& text = j.get_ref<const std::string&>();
    const auto found = writeModeFromText(text);
    if (!found) throw nlohmann::json::other_error::create(501, "unknown write mode: " + text, &j);
    mode = *found;
}

}  // namespace varnelt
