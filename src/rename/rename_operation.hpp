#pragma once
// The 21 rename operations with their arguments, the context they run in, their outcome, and the
// JSON in which rules and presets store them. Applying an operation is RenameEngine::apply.
// Build the cases with the factories (RenameOperation::truncate(8)); the argument structures are
// aggregates without defaults, so that the variants that hold them stay default-constructible.
//
// Texts are kept as given; equality and hashing compare them in Normalization Form C.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "rename/file_name.hpp"

namespace varnelt {

class UserPatterns;

// Which match of an anchor counts.
enum class Occurrence : std::uint8_t { first, last, all };

// A piece of text to find in a base name; an empty text is never found.
struct Anchor {
    std::string text;
    bool caseSensitive = false;
    Occurrence occurrence = Occurrence::first;

    bool operator==(const Anchor& other) const;
};

// One block of a base name split by the context's separators: the n-th block (negative n counts
// from the end) or the first block whose text equals t. Separators are never referred to.
struct BlockRef {
    enum class Case : std::uint8_t { index, text };
    struct Index {
        std::int64_t n;
    };
    struct Text {
        std::string text;
    };

    std::variant<Index, Text> payload;

    static BlockRef index(std::int64_t n) { return {Index{n}}; }
    static BlockRef text(std::string t) { return {Text{std::move(t)}}; }
    Case kind() const { return static_cast<Case>(payload.index()); }

    bool operator==(const BlockRef& other) const;
};

// Where insert puts its text.
struct InsertPosition {
    enum class Case : std::uint8_t { start, end, index, before, after, beforeBlock, afterBlock };
    struct Start {};
    struct End {};
    struct Index {
        std::int64_t n;  // after n characters; clamped to the name
    };
    struct Before {
        Anchor anchor;
    };
    struct After {
        Anchor anchor;
    };
    struct BeforeBlock {
        BlockRef block;
    };
    struct AfterBlock {
        BlockRef block;
    };

    std::variant<Start, End, Index, Before, After, BeforeBlock, AfterBlock> payload;

    static InsertPosition start() { return {Start{}}; }
    static InsertPosition end() { return {End{}}; }
    static InsertPosition index(std::int64_t n) { return {Index{n}}; }
    static InsertPosition before(Anchor a) { return {Before{std::move(a)}}; }
    static InsertPosition after(Anchor a) { return {After{std::move(a)}}; }
    static InsertPosition beforeBlock(BlockRef b) { return {BeforeBlock{std::move(b)}}; }
    static InsertPosition afterBlock(BlockRef b) { return {AfterBlock{std::move(b)}}; }
    Case kind() const { return static_cast<Case>(payload.index()); }

    bool operator==(const InsertPosition& other) const;
};

enum class CaseStyle : std::uint8_t { upper, lower, title };

struct RenameOperation {
    enum class Case : std::uint8_t {
        insert,
        deleteBlock,
        deleteText,
        deleteCharacters,
        deleteBetween,
        deleteBefore,
        deleteAfter,
        replace,
        replaceRegex,
        replaceBlock,
        replaceBefore,
        replaceAfter,
        moveBlock,
        changeCase,
        collapseWhitespace,
        removeAccents,
        removeInvalidCharacters,
        truncate,
        removeEmoji,
        setExtension,
        changeExtensionCase,
    };

    // The arguments of each case; the JSON key of each member is in the comment.
    struct Insert {
        std::string text;   // _0
        InsertPosition at;  // at
    };
    struct DeleteBlock {
        BlockRef block;  // _0
    };
    struct DeleteText {
        Anchor anchor;  // _0
    };
    struct DeleteCharacters {
        std::int64_t from;   // from
        std::int64_t count;  // count
    };
    struct DeleteBetween {
        Anchor first;    // _0
        Anchor second;   // _1
        bool inclusive;  // inclusive
    };
    struct DeleteBefore {
        Anchor anchor;   // _0
        bool inclusive;  // inclusive
    };
    struct DeleteAfter {
        Anchor anchor;   // _0
        bool inclusive;  // inclusive
    };
    struct Replace {
        Anchor anchor;     // _0
        std::string with;  // with
    };
    struct ReplaceRegex {
        std::string pattern;              // pattern
        std::string replacementTemplate;  // template
        Occurrence occurrence;            // occurrence
        bool caseSensitive;               // caseSensitive
    };
    struct ReplaceBlock {
        BlockRef block;    // _0
        std::string with;  // with
    };
    struct ReplaceBefore {
        Anchor anchor;     // _0
        std::string with;  // with
    };
    struct ReplaceAfter {
        Anchor anchor;     // _0
        std::string with;  // with
    };
    struct MoveBlock {
        BlockRef block;        // _0
        std::int64_t toIndex;  // toIndex
    };
    struct ChangeCase {
        CaseStyle style;  // _0
    };
    struct CollapseWhitespace {};
    struct RemoveAccents {};
    struct RemoveInvalidCharacters {
        std::string replacement;  // replacement
    };
    struct Truncate {
        std::int64_t maxCharacters;  // maxCharacters
    };
    struct RemoveEmoji {};
    struct SetExtension {
        std::string extension;  // _0
    };
    struct ChangeExtensionCase {
        CaseStyle style;  // _0
    };

    using Payload = std::variant<Insert, DeleteBlock, DeleteText, DeleteCharacters, DeleteBetween, DeleteBefore,
                                 DeleteAfter, Replace, ReplaceRegex, ReplaceBlock, ReplaceBefore, ReplaceAfter,
                                 MoveBlock, ChangeCase, CollapseWhitespace, RemoveAccents, RemoveInvalidCharacters,
                                 Truncate, RemoveEmoji, SetExtension, ChangeExtensionCase>;
    Payload payload;

    Case kind() const { return static_cast<Case>(payload.index()); }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&payload);
    }

    static RenameOperation insert(std::string text, InsertPosition at) {
        return {Insert{std::move(text), std::move(at)}};
    }
    static RenameOperation deleteBlock(BlockRef b) { return {DeleteBlock{std::move(b)}}; }
    static RenameOperation deleteText(Anchor a) { return {DeleteText{std::move(a)}}; }
    static RenameOperation deleteCharacters(std::int64_t from, std::int64_t count) {
        return {DeleteCharacters{from, count}};
    }
    static RenameOperation deleteBetween(Anchor a, Anchor b, bool inclusive) {
        return {DeleteBetween{std::move(a), std::move(b), inclusive}};
    }
    static RenameOperation deleteBefore(Anchor a, bool inclusive) { return {DeleteBefore{std::move(a), inclusive}}; }
    static RenameOperation deleteAfter(Anchor a, bool inclusive) { return {DeleteAfter{std::move(a), inclusive}}; }
    static RenameOperation replace(Anchor a, std::string with) { return {Replace{std::move(a), std::move(with)}}; }
    static RenameOperation replaceRegex(std::string pattern, std::string replacementTemplate, Occurrence occurrence,
                                        bool caseSensitive) {
        return {ReplaceRegex{std::move(pattern), std::move(replacementTemplate), occurrence, caseSensitive}};
    }
    static RenameOperation replaceBlock(BlockRef b, std::string with) {
        return {ReplaceBlock{std::move(b), std::move(with)}};
    }
    static RenameOperation replaceBefore(Anchor a, std::string with) {
        return {ReplaceBefore{std::move(a), std::move(with)}};
    }
    static RenameOperation replaceAfter(Anchor a, std::string with) {
        return {ReplaceAfter{std::move(a), std::move(with)}};
    }
    static RenameOperation moveBlock(BlockRef b, std::int64_t toIndex) { return {MoveBlock{std::move(b), toIndex}}; }
    static RenameOperation changeCase(CaseStyle style) { return {ChangeCase{style}}; }
    static RenameOperation collapseWhitespace() { return {CollapseWhitespace{}}; }
    static RenameOperation removeAccents() { return {RemoveAccents{}}; }
    static RenameOperation removeInvalidCharacters(std::string replacement) {
        return {RemoveInvalidCharacters{std::move(replacement)}};
    }
    static RenameOperation truncate(std::int64_t maxCharacters) { return {Truncate{maxCharacters}}; }
    static RenameOperation removeEmoji() { return {RemoveEmoji{}}; }
    static RenameOperation setExtension(std::string extension) { return {SetExtension{std::move(extension)}}; }
    static RenameOperation changeExtensionCase(CaseStyle style) { return {ChangeExtensionCase{style}}; }

    // One protected block hidden behind a placeholder while an operation runs on the masked name:
    // the scalar U+E000 + the mask's position, the block's text, and its characters [start, end).
    struct Mask {
        std::string placeholder;
        std::string text;
        std::int64_t start = 0;
        std::int64_t end = 0;

        bool operator==(const Mask&) const = default;
    };

    bool operator==(const RenameOperation& other) const;
};

// What an operation needs besides the name. The rule stack starts one per subject with its
// separators and adds the blocks that protect rules name.
struct OperationContext {
    std::vector<std::string> separators;
    std::vector<BlockRef> protectedBlocks;
    // Compiled user patterns shared by every apply of one preview, so that a pattern is compiled
    // once and one that ran past its time limit is not tried again; absent: each apply keeps its
    // own. Not part of the value.
    std::shared_ptr<UserPatterns> patterns;

    bool operator==(const OperationContext& other) const;
};

// A problem met while applying an operation or rendering its texts.
struct OperationIssue {
    enum class Case : std::uint8_t {
        invalidPattern,
        protectedBlock,
        counterOverflow,
        missingVariable,  // payload: the variable's name
        unknownVariable,  // payload: the name as written
        invalidFormat,    // payload: the variable's name
        invalidTemplate,
    };

    Case kind = Case::invalidPattern;
    std::string name;  // the payload of the three cases that have one; empty otherwise

    static OperationIssue invalidPattern() { return {Case::invalidPattern, {}}; }
    static OperationIssue protectedBlock() { return {Case::protectedBlock, {}}; }
    static OperationIssue counterOverflow() { return {Case::counterOverflow, {}}; }
    static OperationIssue missingVariable(std::string variable) { return {Case::missingVariable, std::move(variable)}; }
    static OperationIssue unknownVariable(std::string written) { return {Case::unknownVariable, std::move(written)}; }
    static OperationIssue invalidFormat(std::string variable) { return {Case::invalidFormat, std::move(variable)}; }
    static OperationIssue invalidTemplate() { return {Case::invalidTemplate, {}}; }

    bool operator==(const OperationIssue& other) const;
};

struct OperationOutcome {
    FileName name;
    std::optional<OperationIssue> issue;

    bool operator==(const OperationOutcome& other) const = default;
};

std::string_view toText(Occurrence occurrence);
std::optional<Occurrence> occurrenceFromText(std::string_view text);
std::string_view toText(CaseStyle style);
std::optional<CaseStyle> caseStyleFromText(std::string_view text);
std::string_view toText(RenameOperation::Case kind);
std::string_view toText(InsertPosition::Case kind);
std::string_view toText(BlockRef::Case kind);
std::string_view toText(OperationIssue::Case kind);

// JSON: an operation, insert position or block reference is an object with exactly one case key
// holding an object of its arguments ({"removeEmoji":{}}); an anchor is {"caseSensitive",
// "occurrence", "text"}. Reading requires every argument with its type, ignores unknown keys and
// throws nlohmann::json::exception otherwise; a wrong number of case keys is a type_error with
// "Invalid number of keys found, expected one.".
void to_json(nlohmann::json& j, Occurrence occurrence);
void from_json(const nlohmann::json& j, Occurrence& occurrence);
void to_json(nlohmann::json& j, CaseStyle style);
void from_json(const nlohmann::json& j, CaseStyle& style);
void to_json(nlohmann::json& j, const Anchor& anchor);
void from_json(const nlohmann::json& j, Anchor& anchor);
void to_json(nlohmann::json& j, const BlockRef& ref);
void from_json(const nlohmann::json& j, BlockRef& ref);
void to_json(nlohmann::json& j, const InsertPosition& position);
void from_json(const nlohmann::json& j, InsertPosition& position);
void to_json(nlohmann::json& j, const RenameOperation& operation);
void from_json(const nlohmann::json& j, RenameOperation& operation);

}  // namespace varnelt

template <>
struct std::hash<varnelt::Anchor> {
    std::size_t operator()(const varnelt::Anchor& anchor) const noexcept;
};
template <>
struct std::hash<varnelt::BlockRef> {
    std::size_t operator()(const varnelt::BlockRef& ref) const noexcept;
};
template <>
struct std::hash<varnelt::InsertPosition> {
    std::size_t operator()(const varnelt::InsertPosition& position) const noexcept;
};
template <>
struct std::hash<varnelt::RenameOperation> {
    std::size_t operator()(const varnelt::RenameOperation& operation) const noexcept;
};
template <>
struct std::hash<varnelt::OperationContext> {
    std::size_t operator()(const varnelt::OperationContext& context) const noexcept;
};
template <>
struct std::hash<varnelt::OperationIssue> {
    std::size_t operator()(const varnelt::OperationIssue& issue) const noexcept;
};
template <>
struct std::hash<varnelt::OperationOutcome> {
    std::size_t operator()(const varnelt::OperationOutcome& outcome) const noexcept;
};
