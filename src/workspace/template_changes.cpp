/*
 * Edits credit library values in place: a layer's rules, the lists of projects and photographers,
 * and a project's optional parts. Value and mode edits take the layer's current rule, change one
 * half and hand it back through setRule, so the other half is carried along. A project part left
 * empty or at its default is reset, so absence is its one stored form.
 */
#include "workspace/template_changes.hpp"

#include "platform/path_text.hpp"
#include "platform/unicode.hpp"

namespace varnelt::workspace {

void setRuleValue(CreditLayer& layer, IPTCField field, std::optional<std::string> value) {
    FieldRule rule = layer.rule(field);
    rule.value = std::move(value);
    layer.setRule(std::move(rule), field);
}

void setRuleMode(CreditLayer& layer, IPTCField field, std::optional<WriteMode> mode) {
    FieldRule rule = layer.rule(field);
    rule.mode = mode;
    layer.setRule(std::move(rule), field);
}

void clearRule(CreditLayer& layer, IPTCField field) { layer.setRule(FieldRule{}, field); }

void takeFieldValues(CreditLayer& layer, const IPTCFields& photo) {
    for (const auto field : allIPTCFields()) {
        auto value = photo.value(field);
        // An empty photo value is skipped, as passing it on would replace the value the layer
        // already has.
        if (!value.empty()) setRuleValue(layer, field, std::move(value));
    }
}

void appendProject(CreditLibrary& library, CreditProject project) { library.projects.push_back(std::move(project)); }

void removeProject(CreditLibrary& library, std::string_view id) {
    std::erase_if(library.projects, [&](const CreditProject& project) { return project.id == id; });
}

void appendPhotographer(CreditLibrary& library, CreditPhotographer photographer) {
    library.global.photographers.push_back(std::move(photographer));
}

void removePhotographer(CreditLibrary& library, std::string_view id) {
    std::erase_if(library.global.photographers, [&](const CreditPhotographer& p) { return p.id == id; });
}

void setKind(CreditProject& project, JobKind kind) {
    project.kind = kind == JobKind::general ? std::nullopt : std::optional(kind);
}

void setCodeList(CreditProject& project, CreditCodeList list) {
    if (list.isEmpty()) project.codes.reset();
    else project.codes = std::move(list);
}

void setPhotoCodes(CreditProject& project, const std::vector<std::filesystem::path>& photos,
                   const std::vector<std::string>& codes) {
    auto map = project.photoCodes.value_or(std::map<std::string, std::vector<std::string>>{});
    for (const auto& photo : photos) {
        if (!isStorableAsText(photo)) continue;  // the library could not be saved with it
        // Only the given photos' entries change. With entries for a and b, no codes for a leaves
        // b; no codes for b then empties the map, and photoCodes becomes absent.
        if (codes.empty()) map.erase(photo.string());
        else map[photo.string()] = codes;
    }
    if (map.empty()) project.photoCodes.reset();
    else project.photoCodes = std::move(map);
}

void renamePhotographer(CreditPhotographer& photographer, std::string_view name) {
    // The new string is built before the assignment, so the name may be a view of the
    // photographer's current one.
    photographer.name = std::string(unicode::trimWhiteSpaceAndNewlines(name));
}

void setBodies(CreditPhotographer& photographer, const std::vector<std::string>& bodies) {
    photographer.bodies.clear();
    for (const auto& body : bodies) {
        const auto trimmed = unicode::trimWhiteSpace(body);
        // Blank entries are dropped, while order and duplicates stay: " A ", "" and "A" give "A",
        // "A".
        if (!trimmed.empty()) photographer.bodies.emplace_back(trimmed);
    }
}

}  // namespace varnelt::workspace
