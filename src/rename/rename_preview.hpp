#pragma once
// The rename engine's public entry: the planned new name of every file of a batch and everything
// that stands in the way of renaming it. It renames nothing.
//
// The caller renames only when canApply() holds, each file from the on-disk bytes of its name (kept
// beside its subject: the subject's name is in Normalization Form C, which the disk may not use),
// inside its own folder, and every rename with renameat2(RENAME_NOREPLACE) so that a file that
// appeared since the listing is never replaced. The preview accepts swaps (A to B with B to A) and
// chains (A to B with B to C), where some new name is still another item's current one, so no file
// goes straight to its new name:
//  1. Phase one, in item order, the members of a twin group one after the other: every changed
//     item moves to a temporary name of its own in its folder, short and hidden (".varnelt-" with
//     a random token), taken again with a fresh token when it exists.
//  2. Phase two, in the same order: every temporary moves to its item's new name.
//  3. When any step fails, every step already done is undone in reverse order (phase two back to
//     the temporaries, then the temporaries back to the current names), so that the batch ends as
//     it was: twins (a RAW and its JPEG) are never left half renamed. A file whose undo fails too
//     keeps its temporary name, and the caller names it, with its old and new name, to the user.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "rename/batch_order.hpp"
#include "rename/name_check.hpp"
#include "rename/rule_stack.hpp"
#include "rename/twin_group.hpp"

namespace varnelt {

// A problem that does not prevent the rename.
struct PreviewWarning {
    enum class Case : std::uint8_t { rule, incompleteTwins, folderNotListed, sameBaseLeftBehind };

    Case kind = Case::folderNotListed;
    RuleIssue issue;                 // rule
    std::vector<std::string> names;  // incompleteTwins: the missing twins; sameBaseLeftBehind: the names

    static PreviewWarning rule(RuleIssue issue) { return {Case::rule, std::move(issue), {}}; }
    static PreviewWarning incompleteTwins(std::vector<std::string> missing) {
        return {Case::incompleteTwins, {}, std::move(missing)};
    }
    static PreviewWarning folderNotListed() { return {Case::folderNotListed, {}, {}}; }
    static PreviewWarning sameBaseLeftBehind(std::vector<std::string> names) {
        return {Case::sameBaseLeftBehind, {}, std::move(names)};
    }

    bool operator==(const PreviewWarning& other) const;
};

enum class PreviewStatus : std::uint8_t { unchanged, ok, warning, error };

enum class DuplicatePolicy : std::uint8_t { markError, addSuffix };

std::string_view toText(PreviewWarning::Case kind);
std::string_view toText(PreviewStatus status);
std::string_view toText(DuplicatePolicy policy);
// "markError" or "addSuffix"; any other value throws nlohmann::json::exception.
void to_json(nlohmann::json& j, DuplicatePolicy policy);
void from_json(const nlohmann::json& j, DuplicatePolicy& policy);

class PlannedRename {
public:
    explicit PlannedRename(RenameSubject subject);

    const RenameSubject& subject() const { return subject_; }

    FileName newName;
    std::optional<std::size_t> primaryIndex;  // twin members only: the item of their primary
    std::vector<NameError> errors;
    std::vector<PreviewWarning> warnings;

    // The full new name differs from the full current name (a change of letter case counts).
    bool isChanged() const;
    PreviewStatus status() const;

    bool operator==(const PlannedRename& other) const = default;

private:
    RenameSubject subject_;
};

struct RenamePreview {
    using ExistingNames = RuleStack::ExistingNames;

    // One name place in one folder.
    struct Slot {
        std::string folder;
        NameKey key;

        bool operator==(const Slot& other) const = default;
    };

    std::vector<PlannedRename> items;                  // one per subject, in the order given
    std::map<std::string, std::int64_t> changedFiles;  // rule id -> items that rule changed

    // Orders the batch, groups twins, runs the stack over the group primaries in batch order and
    // then over the other members, makes members follow their primary's new base, and checks every
    // new name against the batch and the listed folders. A folder absent from existingNames is not
    // an error: its changed items carry folderNotListed.
    static RenamePreview build(std::span<const RenameSubject> subjects, const RuleStack& stack,
                               const ExistingNames& existingNames, const TwinOptions& twins, BatchOrder order,
                               const TimeZone& calendar, std::string_view fallback, DuplicatePolicy duplicates);
    // How the subject at `index` got its name, one step per rule, as build computes it; an empty
    // list for an index outside the batch.
    static std::vector<RuleStep> steps(std::size_t index, std::span<const RenameSubject> subjects,
                                       const RuleStack& stack, const ExistingNames& existingNames,
                                       const TwinOptions& twins, BatchOrder order, const TimeZone& calendar,
                                       std::string_view fallback);

    bool hasErrors() const;
    std::size_t changedCount() const;
    bool canApply() const;

    // The passes that deal with names already present in a folder (groups in group order).
    // addSuffix: moves each changed group whose names are taken to the first free numbered base.
    static void addSuffixes(std::vector<PlannedRename>& items, std::span<const TwinGroup> groups,
                            const ExistingNames& existingNames);
    // incompleteTwins and sameBaseLeftBehind on renamed primaries whose companions stay behind.
    static void addTwinWarnings(std::vector<PlannedRename>& items, std::span<const TwinGroup> groups,
                                const ExistingNames& existingNames, const TwinOptions& twins);
    // The name in Normalization Form C without its trailing extensions of 1 to 5 ASCII letters and
    // digits with at least one letter: "IMG_0001.CR2.xmp" gives "IMG_0001", "photo.2024" stays.
    static std::string nameStem(std::string_view name);

    bool operator==(const RenamePreview& other) const = default;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::PreviewWarning> {
    std::size_t operator()(const varnelt::PreviewWarning& warning) const noexcept;
};
template <>
struct std::hash<varnelt::RenamePreview::Slot> {
    std::size_t operator()(const varnelt::RenamePreview::Slot& slot) const noexcept;
};
template <>
struct std::hash<varnelt::PlannedRename> {
    std::size_t operator()(const varnelt::PlannedRename& item) const noexcept;
};
template <>
struct std::hash<varnelt::RenamePreview> {
    std::size_t operator()(const varnelt::RenamePreview& preview) const noexcept;
};
