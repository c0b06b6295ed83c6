#include "workspace/field_catalogue.hpp"

#include "workspace/user_text.hpp"

namespace varnelt::workspace {

namespace {

using F = IPTCField;

// One row for each group. raw and title point at string literals, so the row owns only its list of
// fields.
struct GroupEntry {
    FieldGroup group;
    // The name fieldGroupFromRaw matches exactly; if it is changed, text stored under the old name
    // no longer finds its group.
    std::string_view raw;
    const char* title;
    std::vector<IPTCField> fields;
};

// Rows must stand in the order of the FieldGroup enum, because rawValue, fields and sectionTitle
// index by it: credit has the value 2 and is the third row. A row out of place would give one
// group another's name and fields, with no error. The rows hold 6, 6, 3, 5 and 8 fields, 28 in
// all, each field once.
const std::vector<GroupEntry>& groups() {
    static const std::vector<GroupEntry> table = {
        {FieldGroup::rights,
         "rights",
         QT_TRANSLATE_NOOP("CreditModel", "Rights"),
         {F::creator, F::authorPosition, F::copyright, F::copyrightStatus, F::usageTerms, F::webStatement}},
        {FieldGroup::licensing,
         "licensing",
         QT_TRANSLATE_NOOP("CreditModel", "Licensing and AI"),
         {F::licensorName, F::licensorURL, F::copyrightOwner, F::dataMining, F::modelRelease, F::propertyRelease}},
        {FieldGroup::credit,
         "credit",
         QT_TRANSLATE_NOOP("CreditModel", "Credit"),
         {F::credit, F::source, F::instructions}},
        {FieldGroup::contact,
         "contact",
         QT_TRANSLATE_NOOP("CreditModel", "Contact"),
         {F::email, F::phone, F::website, F::contactCity, F::contactCountry}},
        {FieldGroup::work,
         "work",
         QT_TRANSLATE_NOOP("CreditModel", "Job"),
         {F::event, F::title, F::caption, F::personInImage, F::sublocation, F::city, F::region, F::country}},
    };
    return table;
}

// term is the part of the value after kPLUSVocabulary; title is a translation key, not text ready
// to show.
struct ChoiceEntry {
    std::string_view term;
    const char* title;
};

// Gives null for a field without fixed choices, and both choices and displayText use that null to
// tell the two sorts apart. The order of the rows is the order in which choices returns them.
const std::vector<ChoiceEntry>* choiceTable(IPTCField field) {
    static const std::vector<ChoiceEntry> dataMining = {
        {"DMI-PROHIBITED-AIMLTRAINING", QT_TRANSLATE_NOOP("CreditModel", "No AI training")},
        {"DMI-PROHIBITED-GENAIMLTRAINING", QT_TRANSLATE_NOOP("CreditModel", "No generative AI training")},
        {"DMI-PROHIBITED-EXCEPTSEARCHENGINEINDEXING",
         QT_TRANSLATE_NOOP("CreditModel", "Prohibited, except search engines")},
        {"DMI-PROHIBITED", QT_TRANSLATE_NOOP("CreditModel", "Prohibited")},
        {"DMI-PROHIBITED-SEECONSTRAINT", QT_TRANSLATE_NOOP("CreditModel", "See the usage terms")},
        {"DMI-ALLOWED", QT_TRANSLATE_NOOP("CreditModel", "Allowed")},
        {"DMI-UNSPECIFIED", QT_TRANSLATE_NOOP("CreditModel", "Not specified")},
    };
    static const std::vector<ChoiceEntry> modelRelease = {
        {"MR-NON", QT_TRANSLATE_NOOP("CreditModel", "None")},
        {"MR-NAP", QT_TRANSLATE_NOOP("CreditModel", "Not applicable")},
        {"MR-UMR", QT_TRANSLATE_NOOP("CreditModel", "Unlimited releases")},
        {"MR-LMR", QT_TRANSLATE_NOOP("CreditModel", "Limited or incomplete")},
    };
    static const std::vector<ChoiceEntry> propertyRelease = {
        {"PR-NON", QT_TRANSLATE_NOOP("CreditModel", "None")},
        {"PR-NAP", QT_TRANSLATE_NOOP("CreditModel", "Not applicable")},
        {"PR-UPR", QT_TRANSLATE_NOOP("CreditModel", "Unlimited releases")},
        {"PR-LPR", QT_TRANSLATE_NOOP("CreditModel", "Limited or incomplete")},
    };
    switch (field) {
    case F::dataMining: return &dataMining;
    case F::modelRelease: return &modelRelease;
    case F::propertyRelease: return &propertyRelease;
    default: return nullptr;
    }
}

}  // namespace

// Written out by hand beside the enum: a new group needs an entry here, the array size raised, and
// a row at the same position in groups().
const std::array<FieldGroup, 5>& allFieldGroups() {
    static constexpr std::array<FieldGroup, 5> all = {FieldGroup::rights, FieldGroup::licensing, FieldGroup::credit,
                                                      FieldGroup::contact, FieldGroup::work};
    return all;
}

std::string_view rawValue(FieldGroup group) { return groups()[static_cast<std::size_t>(group)].raw; }

// The reverse of rawValue. The comparison is exact and case-sensitive: “work” gives
// FieldGroup::work, while “Work” gives nullopt, which the caller has to handle.
std::optional<FieldGroup> fieldGroupFromRaw(std::string_view raw) {
    for (const auto& entry : groups())
        if (entry.raw == raw) return entry.group;
    return std::nullopt;
}

// Refers into the static table, so the caller can keep the reference and pays for no copy.
const std::vector<IPTCField>& fields(FieldGroup group) { return groups()[static_cast<std::size_t>(group)].fields; }

std::string sectionTitle(FieldGroup group) { return userString(groups()[static_cast<std::size_t>(group)].title); }

const char* title(IPTCField field) {
    // Indexed by the numeric value of IPTCField, so the order must be that of the enum: “Author”
    // is the title of value 0. Too many titles don't compile, but too few do, and leave null
    // pointers at the end.
    static constexpr std::array<const char*, kIPTCFieldCount> titles = {
        QT_TRANSLATE_NOOP("CreditModel", "Author"),          QT_TRANSLATE_NOOP("CreditModel", "Copyright"),
        QT_TRANSLATE_NOOP("CreditModel", "Credit line"),     QT_TRANSLATE_NOOP("CreditModel", "Email"),
        QT_TRANSLATE_NOOP("CreditModel", "Phone"),           QT_TRANSLATE_NOOP("CreditModel", "Website"),
        QT_TRANSLATE_NOOP("CreditModel", "Title"),           QT_TRANSLATE_NOOP("CreditModel", "Caption"),
        QT_TRANSLATE_NOOP("CreditModel", "Place"),           QT_TRANSLATE_NOOP("CreditModel", "City"),
        QT_TRANSLATE_NOOP("CreditModel", "Region"),          QT_TRANSLATE_NOOP("CreditModel", "Country"),
        QT_TRANSLATE_NOOP("CreditModel", "Author's title"),  QT_TRANSLATE_NOOP("CreditModel", "Status"),
        QT_TRANSLATE_NOOP("CreditModel", "Usage terms"),     QT_TRANSLATE_NOOP("CreditModel", "Rights web page"),
        QT_TRANSLATE_NOOP("CreditModel", "Source"),          QT_TRANSLATE_NOOP("CreditModel", "Instructions"),
        QT_TRANSLATE_NOOP("CreditModel", "Event"),           QT_TRANSLATE_NOOP("CreditModel", "Contact city"),
        QT_TRANSLATE_NOOP("CreditModel", "Contact country"), QT_TRANSLATE_NOOP("CreditModel", "People in the photo"),
        QT_TRANSLATE_NOOP("CreditModel", "Licensor"),        QT_TRANSLATE_NOOP("CreditModel", "Licensor web page"),
        QT_TRANSLATE_NOOP("CreditModel", "Copyright owner"), QT_TRANSLATE_NOOP("CreditModel", "AI and data mining"),
        QT_TRANSLATE_NOOP("CreditModel", "Model release"),   QT_TRANSLATE_NOOP("CreditModel", "Property release"),
    };
    return titles[static_cast<std::size_t>(field)];
}

std::string localizedTitle(IPTCField field) { return userString(title(field)); }

// nullopt means the field has no fixed choices, so the caller never gets an empty list in that
// case.
std::optional<std::vector<FieldChoice>> choices(IPTCField field) {
    const auto* table = choiceTable(field);
    if (!table) return std::nullopt;
    std::vector<FieldChoice> out;
    out.reserve(table->size());
    // Table terms are short, but the value returned is the full one: kPLUSVocabulary followed by
    // “MR-NON” for the title “None”. displayText takes off the same prefix, so the two must go on
    // agreeing.
    for (const auto& entry : *table)
        out.push_back({std::string(kPLUSVocabulary) + std::string(entry.term), userString(entry.title)});
    return out;
}

std::string displayText(IPTCField field, std::string_view value) {
    if (const auto* table = choiceTable(field)) {
        // The prefix is required and the rest must equal a term in full, so “DMI-PROHIBITED” isn't
        // mistaken for one of the longer terms that begin with it. For modelRelease, the prefix
        // with “MR-NON” shows “None”; a bare “MR-NON”, or a term from another field's table, is
        // shown as it stands.
        if (value.starts_with(kPLUSVocabulary))
            for (const auto& entry : *table)
                if (value.substr(kPLUSVocabulary.size()) == entry.term) return userString(entry.title);
    }
    if (field == F::copyrightStatus) {
        const auto status = copyrightStatusFromRaw(value);
        if (status && *status != CopyrightStatus::unknown) return statusName(*status);
    }
    return std::string(value);
}

bool isLongText(IPTCField field) { return field == F::caption || field == F::usageTerms || field == F::instructions; }

const std::array<CopyrightStatus, 3>& allCopyrightStatuses() {
    static constexpr std::array<CopyrightStatus, 3> all = {CopyrightStatus::unknown, CopyrightStatus::protected_,
                                                           CopyrightStatus::publicDomain};
    return all;
}

std::string_view rawValue(CopyrightStatus status) {
    switch (status) {
    case CopyrightStatus::unknown: return "";
    case CopyrightStatus::protected_: return "True";
    case CopyrightStatus::publicDomain: return "False";
    }
    return "";
}

// Tries rawValue of each status, so the two directions can't drift apart. Case counts: “True”
// matches, “true” gives nullopt.
std::optional<CopyrightStatus> copyrightStatusFromRaw(std::string_view raw) {
    for (const auto status : allCopyrightStatuses())
        if (rawValue(status) == raw) return status;
    return std::nullopt;
}

std::string statusName(CopyrightStatus status) {
    switch (status) {
    case CopyrightStatus::unknown: return userString(QT_TRANSLATE_NOOP("CreditModel", "Unknown"));
    case CopyrightStatus::protected_: return userString(QT_TRANSLATE_NOOP("CreditModel", "Protected by copyright"));
    case CopyrightStatus::publicDomain: return userString(QT_TRANSLATE_NOOP("CreditModel", "Public domain"));
    }
    return {};
}

namespace TokenCatalog {

// These titles are marked in the “TokenCatalog” context, not “CreditModel”, and are handed out
// untranslated: whoever shows them must look them up in that context. The codes aren't translated
// at all.
const std::vector<Token>& tokens() {
    static const std::vector<Token> all = {
        {"{anno}", QT_TRANSLATE_NOOP("TokenCatalog", "Year of the shot")},
        {"{data}", QT_TRANSLATE_NOOP("TokenCatalog", "Date of the shot")},
        {"{fotografo}", QT_TRANSLATE_NOOP("TokenCatalog", "Photographer")},
        {"{progetto}", QT_TRANSLATE_NOOP("TokenCatalog", "Project")},
        {"{cliente}", QT_TRANSLATE_NOOP("TokenCatalog", "Client")},
        {"{evento}", QT_TRANSLATE_NOOP("TokenCatalog", "Event")},
        {"{citt\u00e0}", QT_TRANSLATE_NOOP("TokenCatalog", "City")},
        {"{luogo}", QT_TRANSLATE_NOOP("TokenCatalog", "Place")},
        {"{fotocamera}", QT_TRANSLATE_NOOP("TokenCatalog", "Camera")},
        {"{corpo}", QT_TRANSLATE_NOOP("TokenCatalog", "Camera Body (QZ1\u2026)")},
        {"{nomi}", QT_TRANSLATE_NOOP("TokenCatalog", "Names of the Bibs in the Photo")},
        {"{pettorali}", QT_TRANSLATE_NOOP("TokenCatalog", "Bib Numbers in the Photo")},
        {"{nomefile}", QT_TRANSLATE_NOOP("TokenCatalog", "File name")},
        {"{numero}", QT_TRANSLATE_NOOP("TokenCatalog", "Number")},
        {"{totale}", QT_TRANSLATE_NOOP("TokenCatalog", "Total")},
    };
    // The code for the city holds the single character U+00E0; the same letter written as a plain
    // a with a combining accent is different text and wouldn't compare equal.
    return all;
}

}  // namespace TokenCatalog

}  // namespace varnelt::workspace
