#pragma once
// Changes of the credit library that the windows compose; each edits a value in place and is
// meant to run inside CreditModel::updateLibrary. None saves anything by itself.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credit/credit_library.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt::workspace {

// A layer's rule for one field, through CreditLayer::setRule (a blank value counts as none).
void setRuleValue(CreditLayer& layer, IPTCField field, std::optional<std::string> value);
void setRuleMode(CreditLayer& layer, IPTCField field, std::optional<WriteMode> mode);
void clearRule(CreditLayer& layer, IPTCField field);
// Every field the photo holds a value for takes that value, keeping its mode; keywords are not taken.
void takeFieldValues(CreditLayer& layer, const IPTCFields& photo);

void appendProject(CreditLibrary& library, CreditProject project);
void removeProject(CreditLibrary& library, std::string_view id);
void appendPhotographer(CreditLibrary& library, CreditPhotographer photographer);
void removePhotographer(CreditLibrary& library, std::string_view id);

void setKind(CreditProject& project, JobKind kind);             // general is stored as none
void setCodeList(CreditProject& project, CreditCodeList list);  // an empty list is stored as none
// Each photo's codes stored under its path, or its entry removed for no codes; a photo whose
// path is not UTF-8 cannot be kept in the library and is passed over.
void setPhotoCodes(CreditProject& project, const std::vector<std::filesystem::path>& photos,
                   const std::vector<std::string>& codes);

void renamePhotographer(CreditPhotographer& photographer, std::string_view name);  // trimmed, may end empty
void setBodies(CreditPhotographer& photographer, const std::vector<std::string>& bodies);

}  // namespace varnelt::workspace
