#pragma once
// What the windows show about the 28 credit fields: their groups and order, titles, the fixed
// choices of the three PLUS fields, displayed values, long-text fields, the copyright status
// and the tokens of the Insert Token menu. Pure data.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/iptc_field.hpp"

namespace varnelt::workspace {

enum class FieldGroup : std::uint8_t { rights, licensing, credit, contact, work };

const std::array<FieldGroup, 5>& allFieldGroups();
std::string_view rawValue(FieldGroup group);
std::optional<FieldGroup> fieldGroupFromRaw(std::string_view raw);
// The group's fields in the order the template panel shows them.
const std::vector<IPTCField>& fields(FieldGroup group);
// The section title, looked up for the current locale.
std::string sectionTitle(FieldGroup group);

// The English title, the key of its translation.
const char* title(IPTCField field);
std::string localizedTitle(IPTCField field);

struct FieldChoice {
    std::string uri;
    std::string title;  // looked up for the current locale
    bool operator==(const FieldChoice&) const = default;
};
inline constexpr std::string_view kPLUSVocabulary = "http://ns.useplus.org/ldf/vocab/";
// The choices of dataMining, modelRelease and propertyRelease; none for the other fields.
std::optional<std::vector<FieldChoice>> choices(IPTCField field);
// The choice's title, the copyright status's name, or the value as it stands.
std::string displayText(IPTCField field, std::string_view value);
bool isLongText(IPTCField field);

// The marked flag of the XMP rights schema.
enum class CopyrightStatus : std::uint8_t { unknown, protected_, publicDomain };
const std::array<CopyrightStatus, 3>& allCopyrightStatuses();
std::string_view rawValue(CopyrightStatus status);  // "", "True", "False"
std::optional<CopyrightStatus> copyrightStatusFromRaw(std::string_view raw);
std::string statusName(CopyrightStatus status);

namespace TokenCatalog {
struct Token {
    std::string_view code;  // inserted at the cursor
    const char* title;      // the menu title's translation key
};
const std::vector<Token>& tokens();
}  // namespace TokenCatalog

}  // namespace varnelt::workspace
