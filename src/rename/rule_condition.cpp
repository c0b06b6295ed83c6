/*
 * Decides whether a rule's condition holds for a subject, and gives conditions their equality,
 * hash and JSON form through the CaseFields helpers. The Case enum, the payload variant,
 * kConditionNames and the type list given to readCase share one order: which() casts the variant's
 * index to a Case, and toText indexes the names with it. A new case therefore takes the same
 * position in all four and needs its own Fields specialisation.
 */
#include "rename/rule_condition.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "platform/unicode.hpp"
#include "rename/case_fields.hpp"
#include "rename/text_locating.hpp"

namespace varnelt {

using Cond = RuleCondition;

namespace CaseFields {

// The specialisations stand ahead of the functions below because a template has to be specialised
// before a use would instantiate it.
template <>
struct Fields<Cond::Kind> {
    static constexpr auto list = std::make_tuple(field("_0", &Cond::Kind::kinds));
};
template <>
struct Fields<Cond::FileExtension> {
    static constexpr auto list = std::make_tuple(field("_0", &Cond::FileExtension::extensions));
};
template <>
struct Fields<Cond::CameraModel> {
    static constexpr auto list = std::make_tuple(field("_0", &Cond::CameraModel::model));
};
template <>
struct Fields<Cond::BodyTag> {
    static constexpr auto list = std::make_tuple(field("_0", &Cond::BodyTag::tag));
};
template <>
struct Fields<Cond::NameContains> {
    static constexpr auto list = std::make_tuple(field("_0", &Cond::NameContains::anchor));
};

}  // namespace CaseFields

namespace {

constexpr std::array<std::string_view, 5> kConditionNames = {"kind", "fileExtension", "cameraModel", "bodyTag",
                                                             "nameContains"};

// "..jpg" and ".jpg" both give "jpg", while an inner dot stays. An entry made of dots alone
// becomes empty and so equals an empty extension. The result is a view into the caller's text.
std::string_view withoutLeadingDots(std::string_view text) {
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    return text;
}

// Equal when case is ignored; canonically equivalent characters are equal; nothing is trimmed.
bool equalIgnoringCase(const std::optional<std::string>& field, std::string_view text) {
    // An absent field equals no text, not even an empty one; testing it first also keeps the
    // dereference valid.
    return field && unicode::fold(*field, true, false) == unicode::fold(text, true, false);
}

}  // namespace

bool RuleCondition::matches(const RenameSubject& subject, const FileName& currentName, UserPatterns* patterns) const {
    switch (which()) {
    case Case::kind: return std::get<Kind>(payload).kinds.contains(FileKind::of(subject.name().ext));
    case Case::fileExtension: {
        // The extension comes from the subject and not from currentName, so a rule that has
        // already turned "JPG" into "png" does not stop an entry ".jpg" from matching.
        const std::string own = unicode::lowercased(unicode::nfc(subject.name().ext));
        for (const auto& entry : std::get<FileExtension>(payload).extensions)
            if (unicode::lowercased(unicode::nfc(withoutLeadingDots(entry))) == own) return true;
        return false;
    }
    case Case::cameraModel: return equalIgnoringCase(subject.cameraModel, std::get<CameraModel>(payload).model);
    case Case::bodyTag: return equalIgnoringCase(subject.bodyTag, std::get<BodyTag>(payload).tag);
    case Case::nameContains: {
        const auto& anchor = std::get<NameContains>(payload).anchor;
        return !TextLocating::allRanges(anchor.text, anchor.caseSensitive, unicode::nfc(currentName.base), patterns)
                    .empty();
    }
    }
    // Every enumerator returns above; this is for an index outside the enum, such as that of a
    // variant left valueless by an exception.
    return false;
}

bool RuleCondition::operator==(const RuleCondition& other) const {
    return CaseFields::sameCase(payload, other.payload);
}

// The index is not range-checked, so the kind has to be a declared enumerator.
std::string_view toText(RuleCondition::Case kind) { return kConditionNames[static_cast<std::size_t>(kind)]; }

void to_json(nlohmann::json& j, const RuleCondition& condition) {
    j = CaseFields::writeCase(condition.payload, kConditionNames);
}

void from_json(const nlohmann::json& j, RuleCondition& condition) {
    condition.payload =
        CaseFields::readCase<Cond::Kind, Cond::FileExtension, Cond::CameraModel, Cond::BodyTag, Cond::NameContains>(
            j, kConditionNames);
}

}  // namespace varnelt

std::size_t std::hash<varnelt::RuleCondition>::operator()(const varnelt::RuleCondition& condition) const noexcept {
    return varnelt::CaseFields::hashCase(condition.payload);
}
