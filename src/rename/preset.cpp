/*
 * Turns a named rule stack into JSON bytes and back, and compares and hashes it. Encoding builds a
 * JSON object, repairs its texts and then writes it out. Decoding settles the version before it
 * touches the name or the stack, and turns the readers' JSON and logic errors into PresetError, so
 * a caller sees one error type for bad content.
 */
#include "rename/preset.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "platform/json_read.hpp"
#include "platform/json_writer.hpp"
#include "platform/unicode.hpp"
#include "rename/case_fields.hpp"
#include "rename/characters.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

// A preset made in the program takes currentVersion; decode uses the private constructor below to
// keep the version it read.
Preset::Preset(std::string name_, RuleStack stack_) : Preset(currentVersion, std::move(name_), std::move(stack_)) {}

Preset::Preset(std::int64_t version, std::string name_, RuleStack stack_)
    : schemaVersion(version), name(std::move(name_)), stack(std::move(stack_)) {}

namespace {

// Texts that are not UTF-8 (a search text copied from such a file name) with each stray byte as
// U+FFFD: a preset the model accepted always saves.
void makeStorable(nlohmann::json& value) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (!unicode::isValidUTF8(text)) text = unicode::toUTF8(unicode::toUTF32(text));
    } else if (value.is_array()) {
        for (auto& item : value) makeStorable(item);
    } else if (value.is_object()) {
        // Keys of a JSON object cannot be changed in place, so a new object is filled and swapped
        // in. If two keys become the same text once repaired, the later one replaces the earlier.
        nlohmann::json fixed = nlohmann::json::object();
        for (auto& [key, item] : value.items()) {
            makeStorable(item);
            fixed[unicode::isValidUTF8(key) ? key : unicode::toUTF8(unicode::toUTF32(key))] = std::move(item);
        }
        value = std::move(fixed);
    }
}

}  // namespace

std::vector<std::uint8_t> Preset::encode() const {
    nlohmann::json j = {{"schemaVersion", schemaVersion}, {"name", name}, {"stack", stack}};
    // Must run before writeJson, so that the writer is handed valid UTF-8 only.
    makeStorable(j);
    const std::string text = writeJson(j, JsonLayout::prettySorted());
    return {text.begin(), text.end()};
}

Preset Preset::decode(std::span<const std::uint8_t> bytes) {
    // parseJson refuses nesting deeper than any preset, so no reader below runs out of stack.
    const auto json = ScritturaSicura::parseJson(bytes);
    if (!json || !json->is_object()) throw PresetError::unreadable();
    const auto version = json->find("schemaVersion");
    const auto read = version == json->end() ? std::nullopt : CaseFields::integer64(*version);
    if (!read) throw PresetError::unreadable();
    // Checked before name and stack: a document with version 2 and no name reports
    // unsupportedVersion(2), not unreadable. Versions below currentVersion, zero and negatives
    // included, go on to be read.
    if (*read > currentVersion) throw PresetError::unsupportedVersion(*read);
    try {
        const auto& name = json->at("name");
        // PresetError is a runtime_error, so neither handler below catches this throw. A missing
        // key makes at() throw a JSON exception, which the first one does catch.
        if (!name.is_string()) throw PresetError::unreadable();
        return Preset(*read, name.get<std::string>(), json->at("stack").get<RuleStack>());
    } catch (const nlohmann::json::exception&) {
        throw PresetError::unreadable();
    } catch (const std::logic_error&) {  // a malformed rule id, a value out of its range
        throw PresetError::unreadable();
    }
}

bool Preset::operator==(const Preset& other) const {
    return schemaVersion == other.schemaVersion && RenameText::same(name, other.name) && stack == other.stack;
}

PresetError::PresetError(Case kind, std::int64_t version, const std::string& what)
    : std::runtime_error(what), kind_(kind), version_(version) {}

PresetError PresetError::unsupportedVersion(std::int64_t version) {
    return {Case::unsupportedVersion, version,
            "preset saved by a newer version (schema " + std::to_string(version) + ")"};
}

PresetError PresetError::unreadable() { return {Case::unreadable, 0, "preset unreadable"}; }

}  // namespace varnelt

// Covers the same three members as operator== and hashes the name through RenameText, as the
// comparison does; change both together.
std::size_t std::hash<varnelt::Preset>::operator()(const varnelt::Preset& preset) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(preset.schemaVersion);
    h = varnelt::hashCombine(h, varnelt::RenameText::hash(preset.name));
    return varnelt::hashCombine(h, std::hash<varnelt::RuleStack>{}(preset.stack));
}
