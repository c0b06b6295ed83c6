/*
 * Gives rename operations and their parts their JSON form, text names, equality and hashes. The
 * Fields lists tie members to JSON keys, and the CaseFields templates do the shared work on them,
 * so most functions here only forward to those. The name tables are positional: enumerator values
 * index them, and the variant alternatives are paired with them in order. Reordering an enum, a
 * variant or a table therefore means changing its counterparts as well. Nested values such as an
 * anchor inside an operation go through their own conversions.
 */
#include "rename/rename_operation.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "rename/case_fields.hpp"
#include "rename/characters.hpp"

namespace varnelt {

using Op = RenameOperation;

namespace CaseFields {

using CaseFields::field;

// The keys in these lists are part of the saved format: renaming one stops documents already
// written from being read back as before. Members may be renamed freely, since only the pointer
// refers to them. A member added to a type has to be added to its list too, or it stays out of the
// JSON.
template <>
struct Fields<Anchor> {
    static constexpr auto list =
        std::make_tuple(field("text", &Anchor::text), field("caseSensitive", &Anchor::caseSensitive),
                        field("occurrence", &Anchor::occurrence));
};
// Keys of the form _0 and _1 stand for a value by its position, where the other keys carry a
// label.
template <>
struct Fields<BlockRef::Index> {
    static constexpr auto list = std::make_tuple(field("_0", &BlockRef::Index::n));
};
template <>
struct Fields<BlockRef::Text> {
    static constexpr auto list = std::make_tuple(field("_0", &BlockRef::Text::text));
};
template <>
struct Fields<InsertPosition::Index> {
    static constexpr auto list = std::make_tuple(field("_0", &InsertPosition::Index::n));
};
template <>
struct Fields<InsertPosition::Before> {
    static constexpr auto list = std::make_tuple(field("_0", &InsertPosition::Before::anchor));
};
template <>
struct Fields<InsertPosition::After> {
    static constexpr auto list = std::make_tuple(field("_0", &InsertPosition::After::anchor));
};
template <>
struct Fields<InsertPosition::BeforeBlock> {
    static constexpr auto list = std::make_tuple(field("_0", &InsertPosition::BeforeBlock::block));
};
template <>
struct Fields<InsertPosition::AfterBlock> {
    static constexpr auto list = std::make_tuple(field("_0", &InsertPosition::AfterBlock::block));
};
// The text to insert is the positional value; where it goes is a nested InsertPosition under its
// own label.
template <>
struct Fields<Op::Insert> {
    static constexpr auto list = std::make_tuple(field("_0", &Op::Insert::text), field("at", &Op::Insert::at));
};
template <>
struct Fields<Op::DeleteBlock> {
    static constexpr auto list = std::make_tuple(field("_0", &Op::DeleteBlock::block));
};
template <>
struct Fields<Op::DeleteText> {
    static constexpr auto list = std::make_tuple(field("_0", &Op::DeleteText::anchor));
};
template <>
struct Fields<Op::DeleteCharacters> {
    static constexpr auto list =
        std::make_tuple(field("from", &Op::DeleteCharacters::from), field("count", &Op::DeleteCharacters::count));
};
// The two anchors differ only by position, so swapping _0 and _1 would exchange the start and the
// end of the range in saved operations.
template <>
struct Fields<Op::DeleteBetween> {
    static constexpr auto list =
        std::make_tuple(field("_0", &Op::DeleteBetween::first), field("_1", &Op::DeleteBetween::second),
                        field("inclusive", &Op::DeleteBetween::inclusive));
};
template <>
struct Fields<Op::DeleteBefore> {
    static constexpr auto list =
        std::make_tuple(field("_0", &Op::DeleteBefore::anchor), field("inclusive", &Op::DeleteBefore::inclusive));
};
template <>
struct Fields<Op::DeleteAfter> {
    static constexpr auto list =
        std::make_tuple(field("_0", &Op::DeleteAfter::anchor), field("inclusive", &Op::DeleteAfter::inclusive));
};
template <>
struct Fields<Op::Replace> {
    static constexpr auto list = std::make_tuple(field("_0", &Op::Replace::anchor), field("with", &Op::Replace::with));
};
// The key template is a reserved word in C++, so the member has to be called something else.
template <>
struct Fields<Op::ReplaceRegex> {
    static constexpr auto list = std::make_tuple(
        field("pattern", &Op::ReplaceRegex::pattern), field("template", &Op::ReplaceRegex::replacementTemplate),
        field("occurrence", &Op::ReplaceRegex::occurrence), field("caseSensitive", &Op::ReplaceRegex::caseSensitive));
};
template <>
struct Fields<Op::ReplaceBlock> {
    static constexpr auto list =
        std::make_tuple(field("_0", &Op::ReplaceBlock::block), field("with", &Op::ReplaceBlock::with));
};
template <>
struct Fields<Op::ReplaceBefore> {
    static constexpr auto list =
        std::make_tuple(field("_0", &Op::ReplaceBefore::anchor), field("with", &Op::ReplaceBefore::with));
};
template <>
struct Fields<Op::ReplaceAfter> {
    static constexpr auto list =
        std::make_tuple(field("_0", &Op::ReplaceAfter::anchor), field("with", &Op::ReplaceAfter::with));
};
template <>
struct Fields<Op::MoveBlock> {
    static constexpr auto list =
        std::make_tuple(field("_0", &Op::MoveBlock::block), field("toIndex", &Op::MoveBlock::toIndex));
};
template <>
struct Fields<Op::ChangeCase> {
    static constexpr auto list = std::make_tuple(field("_0", &Op::ChangeCase::style));
};
// Three operations have no list in this block: collapseWhitespace, removeAccents and removeEmoji.
// The insert positions start and end have none either.
template <>
struct Fields<Op::RemoveInvalidCharacters> {
    static constexpr auto list = std::make_tuple(field("replacement", &Op::RemoveInvalidCharacters::replacement));
};
template <>
struct Fields<Op::Truncate> {
    static constexpr auto list = std::make_tuple(field("maxCharacters", &Op::Truncate::maxCharacters));
};
template <>
struct Fields<Op::SetExtension> {
    static constexpr auto list = std::make_tuple(field("_0", &Op::SetExtension::extension));
};
template <>
struct Fields<Op::ChangeExtensionCase> {
    static constexpr auto list = std::make_tuple(field("_0", &Op::ChangeExtensionCase::style));
};

}  // namespace CaseFields

namespace {

// Indexed by the enumerator's value: an Occurrence of value 2 gives "all". The same words are read
// back from JSON, so a changed spelling no longer matches saved data.
constexpr std::array<std::string_view, 3> kOccurrenceNames = {"first", "last", "all"};
constexpr std::array<std::string_view, 3> kCaseStyleNames = {"upper", "lower", "title"};
constexpr std::array<std::string_view, 2> kBlockRefNames = {"index", "text"};
// Must follow the order of the types listed in from_json for InsertPosition: "before" is at index
// 3, as Before is the fourth type there.
constexpr std::array<std::string_view, 7> kInsertPositionNames = {"start", "end",         "index",     "before",
                                                                  "after", "beforeBlock", "afterBlock"};
// Follows both RenameOperation::Case and the alternatives of RenameOperation::Payload. A new
// operation needs its name at the same place as its enumerator and its alternative; inserted
// anywhere else, it would shift the names after it onto the wrong operations.
constexpr std::array<std::string_view, 21> kOperationNames = {
    "insert",      "deleteBlock",  "deleteText",          "deleteCharacters", "deleteBetween",           "deleteBefore",
    "deleteAfter", "replace",      "replaceRegex",        "replaceBlock",     "replaceBefore",           "replaceAfter",
    "moveBlock",   "changeCase",   "collapseWhitespace",  "removeAccents",    "removeInvalidCharacters", "truncate",
    "removeEmoji", "setExtension", "changeExtensionCase",
};
// Used only to turn an issue kind into text; nothing here reads these names back.
constexpr std::array<std::string_view, 7> kIssueNames = {"invalidPattern",  "protectedBlock",  "counterOverflow",
                                                         "missingVariable", "unknownVariable", "invalidFormat",
                                                         "invalidTemplate"};

using CaseFields::fromName;
using CaseFields::readName;

}  // namespace

// The index is not checked, so the argument must be a declared enumerator; this holds for the
// toText overloads below too. The view points at a string literal and stays valid for the whole
// run.
std::string_view toText(Occurrence occurrence) { return kOccurrenceNames[static_cast<std::size_t>(occurrence)]; }
// Text that matches no name gives an empty optional, whereas the JSON readers below go through
// readName, which has to yield a value.
std::optional<Occurrence> occurrenceFromText(std::string_view text) {
    return fromName<Occurrence>(kOccurrenceNames, text);
}
std::string_view toText(CaseStyle style) { return kCaseStyleNames[static_cast<std::size_t>(style)]; }
std::optional<CaseStyle> caseStyleFromText(std::string_view text) { return fromName<CaseStyle>(kCaseStyleNames, text); }
std::string_view toText(RenameOperation::Case kind) { return kOperationNames[static_cast<std::size_t>(kind)]; }
std::string_view toText(InsertPosition::Case kind) { return kInsertPositionNames[static_cast<std::size_t>(kind)]; }
std::string_view toText(BlockRef::Case kind) { return kBlockRefNames[static_cast<std::size_t>(kind)]; }
std::string_view toText(OperationIssue::Case kind) { return kIssueNames[static_cast<std::size_t>(kind)]; }

bool Anchor::operator==(const Anchor& other) const { return CaseFields::same(*this, other); }
bool BlockRef::operator==(const BlockRef& other) const { return CaseFields::sameCase(payload, other.payload); }
bool InsertPosition::operator==(const InsertPosition& other) const {
    return CaseFields::sameCase(payload, other.payload);
}
bool RenameOperation::operator==(const RenameOperation& other) const {
    return CaseFields::sameCase(payload, other.payload);
}

// The protected blocks are compared in order, so two contexts with the same blocks listed
// differently are unequal.
bool OperationContext::operator==(const OperationContext& other) const {
    return RenameText::same(separators, other.separators) && protectedBlocks == other.protectedBlocks;
}

// The name counts for every kind of issue, so two issues of one kind with different names are
// unequal.
bool OperationIssue::operator==(const OperationIssue& other) const {
    return kind == other.kind && RenameText::same(name, other.name);
}

// JSON holds the word, not the number, so enumerator values can change without touching saved data
// as long as the table moves with them.
void to_json(nlohmann::json& j, Occurrence occurrence) { j = std::string(toText(occurrence)); }
void from_json(const nlohmann::json& j, Occurrence& occurrence) {
    occurrence = readName<Occurrence>(j, kOccurrenceNames, "occurrence");
}
void to_json(nlohmann::json& j, CaseStyle style) { j = std::string(toText(style)); }
void from_json(const nlohmann::json& j, CaseStyle& style) {
    style = readName<CaseStyle>(j, kCaseStyleNames, "a case style");
}

void to_json(nlohmann::json& j, const Anchor& anchor) { j = CaseFields::write(anchor); }
void from_json(const nlohmann::json& j, Anchor& anchor) { anchor = CaseFields::read<Anchor>(j); }

void to_json(nlohmann::json& j, const BlockRef& ref) { j = CaseFields::writeCase(ref.payload, kBlockRefNames); }
// The types are given in the order of kBlockRefNames: "index" goes with Index, "text" with Text.
// Swapped, each name would be read as the other type.
void from_json(const nlohmann::json& j, BlockRef& ref) {
    ref.payload = CaseFields::readCase<BlockRef::Index, BlockRef::Text>(j, kBlockRefNames);
}

void to_json(nlohmann::json& j, const InsertPosition& position) {
    j = CaseFields::writeCase(position.payload, kInsertPositionNames);
}
void from_json(const nlohmann::json& j, InsertPosition& position) {
    position.payload =
        CaseFields::readCase<InsertPosition::Start, InsertPosition::End, InsertPosition::Index, InsertPosition::Before,
                             InsertPosition::After, InsertPosition::BeforeBlock, InsertPosition::AfterBlock>(
            j, kInsertPositionNames);
}

void to_json(nlohmann::json& j, const RenameOperation& operation) {
    j = CaseFields::writeCase(operation.payload, kOperationNames);
}

namespace {

// The empty tag argument lets the compiler deduce the alternatives from the Payload alias, so they
// need not be spelled out again as they are for InsertPosition. No variant has to be built just to
// pass its type.
template <class... T>
std::variant<T...> readOperation(const nlohmann::json& j, std::type_identity<std::variant<T...>>) {
    return CaseFields::readCase<T...>(j, kOperationNames);
}

}  // namespace

void from_json(const nlohmann::json& j, RenameOperation& operation) {
    operation.payload = readOperation(j, std::type_identity<RenameOperation::Payload>{});
}

}  // namespace varnelt

using varnelt::CaseFields::hashCase;

// Like the other hashes below, this must give equal results for values that operator== calls
// equal; a change to how a type is compared needs a matching change here.
std::size_t std::hash<varnelt::Anchor>::operator()(const varnelt::Anchor& anchor) const noexcept {
    return varnelt::CaseFields::hash(anchor, 0x41);
}
std::size_t std::hash<varnelt::BlockRef>::operator()(const varnelt::BlockRef& ref) const noexcept {
    return hashCase(ref.payload);
}
std::size_t std::hash<varnelt::InsertPosition>::operator()(const varnelt::InsertPosition& position) const noexcept {
    return hashCase(position.payload);
}
std::size_t std::hash<varnelt::RenameOperation>::operator()(const varnelt::RenameOperation& operation) const noexcept {
    return hashCase(operation.payload);
}
// Starts from the separators and folds in the blocks one after another, in the order equality
// compares them. With no protected blocks, the result is the hash of the separators alone.
std::size_t std::hash<varnelt::OperationContext>::operator()(const varnelt::OperationContext& context) const noexcept {
    std::size_t h = varnelt::CaseFields::hashValue(context.separators);
    for (const auto& ref : context.protectedBlocks) h = varnelt::hashCombine(h, std::hash<varnelt::BlockRef>{}(ref));
    return h;
}
// Uses RenameText::hash for the name to go with RenameText::same in the comparison; hashing the
// raw bytes could separate names which that comparison treats as equal.
std::size_t std::hash<varnelt::OperationIssue>::operator()(const varnelt::OperationIssue& issue) const noexcept {
    return varnelt::hashCombine(static_cast<std::size_t>(issue.kind), varnelt::RenameText::hash(issue.name));
}
std::size_t std::hash<varnelt::OperationOutcome>::operator()(const varnelt::OperationOutcome& outcome) const noexcept {
    std::size_t h = std::hash<varnelt::FileName>{}(outcome.name);
    // A missing issue mixes in a fixed value, so the optional is not dereferenced when empty and
    // both cases go through the same combining step.
    return varnelt::hashCombine(h, outcome.issue ? std::hash<varnelt::OperationIssue>{}(*outcome.issue) : 0x5a);
}
