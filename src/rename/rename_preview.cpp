/*
 * Works out what a batch rename would do, without touching a file. Subjects are gathered into twin
 * groups; the rule stack names the primary of each group, and the other members take over its new
 * base while their own rules touch just the extension. The finished names then pass through
 * suffixing, name checks, duplicate checks and a comparison with the folder listings, which leave
 * errors and warnings on the items. The order of these passes matters, since later ones reuse the
 * keys of earlier ones or replace their errors. Explaining a single file step by step follows the
 * same grouping and counter listings, so both views number files alike.
 */
#include "rename/rename_preview.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "platform/enum_names.hpp"
#include "platform/hash.hpp"
#include "platform/path_text.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"
#include "rename/preview_places.hpp"

namespace varnelt {

namespace {

constexpr EnumNames<PreviewWarning::Case, 4> kWarningNames({"rule", "incompleteTwins", "folderNotListed",
                                                            "sameBaseLeftBehind"});
constexpr EnumNames<PreviewStatus, 4> kStatusNames({"unchanged", "ok", "warning", "error"});
// to_json writes these spellings and from_json reads them back, so a changed spelling no longer
// matches JSON already written.
constexpr EnumNames<DuplicatePolicy, 2> kPolicyNames({"markError", "addSuffix"});

using ExistingNames = RenamePreview::ExistingNames;
using Slot = RenamePreview::Slot;

// The twin groups sorted by the batch position of their primaries.
std::vector<TwinGroup> groupsInOrder(std::span<const RenameSubject> subjects, const TwinOptions& twins,
                                     BatchOrder order) {
    // positions lists subject indexes in batch order; rank is its inverse, the place of each
    // subject. With positions {2, 0, 1}, rank becomes {1, 2, 0}, so a group whose primary is
    // subject 2 sorts first.
    const auto positions = BatchOrder::order(subjects, order);
    std::vector<std::size_t> rank(subjects.size());
    for (std::size_t k = 0; k < positions.size(); ++k) rank[positions[k]] = k;
    auto groups = TwinGroup::group(subjects, twins);
    std::sort(groups.begin(), groups.end(),
              [&](const TwinGroup& a, const TwinGroup& b) { return rank[a.primary] < rank[b.primary]; });
    return groups;
}

// For continuing counters: the bases of every listed name but the batch's own files.
ExistingNames counterListings(std::span<const RenameSubject> subjects, const ExistingNames& existingNames) {
    // The batch's own full names per folder, in NFC, so that a listing that spells an accent
    // decomposed still matches.
    std::unordered_map<std::string_view, std::unordered_set<std::string>> own;
    for (const auto& subject : subjects) {
        // own is looked up for listed folders only, so subjects elsewhere need no entry.
        if (!existingNames.contains(subject.folder())) continue;
        std::string full = subject.name().fullName();
        own[subject.folder()].insert(unicode::isNFC(full) ? std::move(full) : unicode::nfc(full));
    }
    ExistingNames listings;
    for (const auto& [folder, names] : existingNames) {
        const auto batch = own.find(folder);
        // Creates the entry even if no name survives the filter, which keeps a listed folder
        // without foreign files apart from one that was not listed.
        auto& bases = listings[folder];
        bases.reserve(names.size());
        for (const auto& name : names) {
            // The match is on exact text after normalization: a listed name that differs from the
            // batch's in letter case counts as foreign, and its base is kept.
            const bool mine = batch != own.end() && batch->second.contains(unicode::nfc(name));
            if (!mine) bases.push_back(FileName::parse(name).base);
        }
    }
    return listings;
}

// The listings for the stack's counters: none unless a name format's counter continues after
// the numbers a folder already holds, the only reader.
ExistingNames counterListingsFor(const RuleStack& stack, std::span<const RenameSubject> subjects,
                                 const ExistingNames& existingNames) {
    // The rule has to be enabled, be a format, have a continuing counter and actually use that
    // counter. If one of these fails for every rule, the cost of normalizing and parsing the
    // listings is saved.
    const bool continues = std::any_of(stack.rules.begin(), stack.rules.end(), [](const Rule& r) {
        const auto* format = std::get_if<RuleAction::Format>(&r.action.payload);
        return r.isEnabled && format && format->format.counter.continues && format->format.usesCounter();
    });
    if (!continues) return {};
    return counterListings(subjects, existingNames);
}

// A sidecar named after its photo's full name follows a change of the photo's extension:
// "CR2.xmp" becomes "DNG.xmp" when the primary goes from CR2 to DNG.
std::string memberExtension(std::string_view own, std::string_view old, std::string_view primaryOld,
                            std::string_view primaryNew) {
    // own is the sidecar's extension after its rules, old the one before them. Without an
    // extension on either side of the primary's change, or without a real change, there is nothing
    // to follow.
    if (primaryOld.empty() || primaryNew.empty() || RenameText::same(primaryOld, primaryNew)) return std::string(own);
    // The part before the last dot of the old extension must be the primary's old extension:
    // "CR2.xmp" gives "CR2" and qualifies, a plain "xmp" has no dot and keeps its own result.
    const auto lastDot = old.rfind('.');
    if (lastDot == std::string_view::npos || NameKey::of(old.substr(0, lastDot)) != NameKey::of(primaryOld))
        return std::string(own);
    // The tail comes from the sidecar's own result, so a case rule still counts: "CR2.XMP" becomes
    // "DNG.XMP". If the rules left no dot in it, the tail of the old extension is used instead.
    const auto ownDot = own.rfind('.');
    const std::string_view tail = ownDot == std::string_view::npos ? old.substr(lastDot + 1) : own.substr(ownDot + 1);
    return std::string(primaryNew) + "." + std::string(tail);
}

// The key of each item's planned full name (the current one's when the name is kept byte for byte,
// else the one the suffix pass knows, else worked out).
std::vector<NameKey> plannedKeys(const std::vector<PlannedRename>& items, const PreviewPlaces::Keys& keys,
                                 std::vector<std::optional<NameKey>>& known) {
    // The result runs parallel to items. Keys are moved out of known, so the caller must not read
    // them there afterwards.
    std::vector<NameKey> planned;
    planned.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FileName& name = items[i].newName;
        const FileName& old = items[i].subject().name();
        // Tested before known, because a name kept byte for byte has the same key as the current
        // one and needs no new work.
        if (name.base == old.base && name.ext == old.ext) planned.push_back(keys.current[i]);
        else if (known[i]) planned.push_back(std::move(*known[i]));
        else planned.push_back(NameKey::of(name.fullName()));
    }
    return planned;
}

// Assigns each item's errors afresh, so it has to run before the passes that append to them.
// Unchanged items are counted too, since a renamed file may land on one that stays.
void checkNames(std::vector<PlannedRename>& items, const PreviewPlaces::Keys& keys,
                const std::vector<NameKey>& planned) {
    PreviewPlaces::PlaceMap<std::size_t> counts;
    counts.reserve(items.size());
    std::vector<const std::size_t*> count(items.size());  // a map's values stay where they are
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].errors = NameCheck::check(items[i].newName);
        // Names collide only within the same folder, and by key rather than by bytes.
        std::size_t& n = counts[{keys.itemFolders[i], planned[i].value}];
        ++n;
        count[i] = &n;
    }
    // A second pass is needed because the first of two equal names is met while its count is still
    // 1. For keys a, b, a the counts end as 2 and 1, and both a items get the error.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (*count[i] > 1) items[i].errors.push_back(NameError::duplicateInBatch());
}

// Compares planned names with listed files. Listed places that keys.batch holds are left out and
// so never raise an existing-file error.
void checkExistingFiles(std::vector<PlannedRename>& items, const PreviewPlaces::Keys& keys,
                        const std::vector<NameKey>& planned) {
    // The values are views into the folder listings, which must outlive this map; the error below
    // takes its own copy. If two listed names share a key, the later one is reported.
    PreviewPlaces::PlaceMap<std::string_view> listed;
    for (std::size_t f = 0; f < keys.folders.size(); ++f)
        for (std::size_t k = 0; k < keys.listed[f].size(); ++k)
            if (const auto place = keys.listedPlace(f, k); !keys.batch.contains(place))
                listed.insert_or_assign(place, (*keys.listings[f])[k]);
    for (std::size_t i = 0; i < items.size(); ++i) {
        PlannedRename& item = items[i];
        // An item that keeps its name takes no new place, so it needs neither a listing nor a
        // comparison.
        if (!item.isChanged()) continue;
        const std::size_t folder = keys.itemFolders[i];
        // Without a listing a clash can be neither found nor ruled out, hence a warning, which
        // does not block applying, instead of an error.
        if (!keys.listings[folder]) {
            item.warnings.push_back(PreviewWarning::folderNotListed());
        } else if (const auto found = listed.find({folder, planned[i].value}); found != listed.end()) {
            item.errors.push_back(NameError::existingFile(std::string(found->second)));
        }
    }
}

// Whether the two full names are the same bytes, without building them.
bool sameFullName(const FileName& a, const FileName& b) {
    // The dot counts only when there is an extension. Equal lengths are checked first so that one
    // index is valid in both names.
    const auto length = [](const FileName& n) { return n.base.size() + (n.ext.empty() ? 0 : n.ext.size() + 1); };
    if (length(a) != length(b)) return false;
    // Reads the name as if joined, so the place of the split is irrelevant: base "a.b" with "c"
    // and base "a" with "b.c" both read "a.b.c".
    const auto at = [](const FileName& n, std::size_t i) {
        if (i < n.base.size()) return n.base[i];
        return i == n.base.size() ? '.' : n.ext[i - n.base.size() - 1];
    };
    for (std::size_t i = 0, size = length(a); i < size; ++i)
        if (at(a, i) != at(b, i)) return false;
    return true;
}

// Entry g belongs to groups[g], an index that build and steps rely on. The pointers refer into
// subjects, which must stay alive while they are used.
std::vector<const RenameSubject*> primariesOf(std::span<const RenameSubject> subjects,
                                              std::span<const TwinGroup> groups) {
    std::vector<const RenameSubject*> primaries;
    primaries.reserve(groups.size());
    for (const auto& group : groups) primaries.push_back(&subjects[group.primary]);
    return primaries;
}

}  // namespace

std::string_view toText(PreviewWarning::Case kind) { return kWarningNames.text(kind); }
std::string_view toText(PreviewStatus status) { return kStatusNames.text(status); }
std::string_view toText(DuplicatePolicy policy) { return kPolicyNames.text(policy); }

void to_json(nlohmann::json& j, DuplicatePolicy policy) { j = std::string(toText(policy)); }

void from_json(const nlohmann::json& j, DuplicatePolicy& policy) {
    // Rejects other JSON types up front with the library's type error, so that fromJSON only sees
    // strings.
    if (!j.is_string()) throw nlohmann::json::type_error::create(302, "a duplicate policy must be a string", &j);
    policy = kPolicyNames.fromJSON(j, "duplicate policy");
}

// Names are compared through RenameText, not byte by byte; the hash below has to use
// RenameText::hash for them so that equal warnings hash alike.
bool PreviewWarning::operator==(const PreviewWarning& other) const {
    return kind == other.kind && issue == other.issue && RenameText::same(names, other.names);
}

// Members are initialized in the order of their declaration, so newName must be declared before
// subject_; otherwise it would copy from a subject already moved away.
PlannedRename::PlannedRename(RenameSubject subject) : newName(subject.name()), subject_(std::move(subject)) {}

// Compares full names, so neither a different split into base and extension nor a different
// normalization counts as a change: "é" as one code point or as e plus a combining accent is the
// same name. The cheap tests come first, and full strings are built only when some part is not
// composed.
bool PlannedRename::isChanged() const {
    const FileName& now = newName;
    const FileName& old = subject_.name();
    if (now.base == old.base && now.ext == old.ext) return false;
    // "." composes with nothing: names whose parts are composed are composed, and their bytes
    // decide without building them.
    if (unicode::isNFC(now.base) && unicode::isNFC(now.ext) && unicode::isNFC(old.base) && unicode::isNFC(old.ext))
        return !sameFullName(now, old);
    return !RenameText::same(now.fullName(), old.fullName());
}

// The worst finding wins: an unchanged item with a warning reports warning, and errors hide both
// warnings and changes.
PreviewStatus PlannedRename::status() const {
    if (!errors.empty()) return PreviewStatus::error;
    if (!warnings.empty()) return PreviewStatus::warning;
    return isChanged() ? PreviewStatus::ok : PreviewStatus::unchanged;
}

RenamePreview RenamePreview::build(std::span<const RenameSubject> subjects, const RuleStack& stack,
                                   const ExistingNames& existingNames, const TwinOptions& twins, BatchOrder order,
                                   const TimeZone& calendar, std::string_view fallback, DuplicatePolicy duplicates) {
    const auto groups = groupsInOrder(subjects, twins, order);
    // The non-primary members, group after group. The loop below must visit them in this same
    // order and with the same filter, as it takes their results by a running index.
    std::vector<const RenameSubject*> members;
    for (const auto& group : groups)
        for (const std::size_t m : group.members)
            if (m != group.primary) members.push_back(&subjects[m]);
    const auto primaryResults = stack.outcomes(primariesOf(subjects, groups), calendar, fallback,
                                               counterListingsFor(stack, subjects, existingNames));
    const auto memberResults = stack.extensionOutcomes(members, calendar, fallback);

    RenamePreview preview;
    preview.items.reserve(subjects.size());
    // Items keep the order of subjects, not the batch order, so one index serves both.
    for (const auto& subject : subjects) preview.items.emplace_back(subject);
    // The ids are views; what they point into has to live until they are counted further down.
    std::vector<std::vector<std::string_view>> changedBy(subjects.size());
    std::size_t nextMember = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const RuleOutcome& result = primaryResults[g];
        const std::size_t p = groups[g].primary;
        PlannedRename& primary = preview.items[p];
        primary.newName = result.newName;
        for (const auto& issue : result.issues) primary.warnings.push_back(PreviewWarning::rule(issue));
        const FileName& primaryName = subjects[p].name();
        for (const std::size_t m : groups[g].members) {
            // Done before the primary is skipped, so that the primary gets its ids as well. Twins
            // inherit them because their base follows the primary's.
            changedBy[m].assign(result.changedBy.begin(), result.changedBy.end());
            if (m == p) continue;
            // The rule issues of members are not shown: their base is the primary's.
            const RuleOutcome& own = memberResults[nextMember++];
            const FileName& name = subjects[m].name();
            PlannedRename& member = preview.items[m];
            member.primaryIndex = p;
            // Needs the primary's new name, set above. If IMG_1 becomes Trip and the member's
            // remainder is "-edit", the member becomes "Trip-edit".
            member.newName =
                FileName::composed(primary.newName.base + TwinGroup::remainder(name, primaryName.base),
                                   memberExtension(own.newName.ext, name.ext, primaryName.ext, primary.newName.ext));
            changedBy[m].insert(changedBy[m].end(), own.changedExtensionBy.begin(), own.changedExtensionBy.end());
        }
    }
    // A name that is not UTF-8 cannot come back from a rule with its bytes: it stays, with an
    // error, and so do its twins, which never leave it half way.
    std::vector<bool> notText(subjects.size(), false);
    for (const auto& group : groups) {
        const bool any = std::any_of(group.members.begin(), group.members.end(), [&](std::size_t m) {
            return !isStorableAsText(std::filesystem::path(subjects[m].name().fullName()));
        });
        if (!any) continue;
        for (const std::size_t m : group.members) {
            // Marks only the offending names. Their twins are put back as well but do not get this
            // error.
            notText[m] = !isStorableAsText(std::filesystem::path(subjects[m].name().fullName()));
            preview.items[m].newName = subjects[m].name();
            // A restored name was changed by no rule, so it must not count in changedFiles.
            changedBy[m].clear();
        }
    }
    for (auto& ids : changedBy) {
        // A rule may appear twice for a member, through the primary and through its own extension.
        // std::unique drops only neighbours, hence the sort: b, a, b becomes a, b, and each rule
        // counts the file once.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const auto id : ids) ++preview.changedFiles[std::string(id)];
    }

    const PreviewPlaces::Keys keys(preview.items, existingNames);
    // Filled only by the suffix pass; under the other policy it stays empty and plannedKeys works
    // the keys out itself.
    std::vector<std::optional<NameKey>> known(preview.items.size());
    if (duplicates == DuplicatePolicy::addSuffix) PreviewPlaces::addSuffixes(preview.items, groups, keys, &known);
    // Has to follow the suffix pass, which may still alter names; both checks below depend on
    // these keys.
    const auto planned = plannedKeys(preview.items, keys, known);
    checkNames(preview.items, keys, planned);
    checkExistingFiles(preview.items, keys, planned);
    PreviewPlaces::addTwinWarnings(preview.items, groups, keys, twins);
    // Comes last because checkNames assigns errors anew. It replaces whatever was found, leaving
    // this as the item's single error.
    for (std::size_t i = 0; i < notText.size(); ++i)
        if (notText[i]) preview.items[i].errors = {NameError::notText()};
    return preview;
}

std::vector<RuleStep> RenamePreview::steps(std::size_t index, std::span<const RenameSubject> subjects,
                                           const RuleStack& stack, const ExistingNames& existingNames,
                                           const TwinOptions& twins, BatchOrder order, const TimeZone& calendar,
                                           std::string_view fallback) {
    // An index out of range, or one that no group contains, yields no steps.
    if (index >= subjects.size()) return {};
    const auto groups = groupsInOrder(subjects, twins, order);
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const TwinGroup& g) {
        // The binary search requires the members of a group to be in ascending order.
        return std::binary_search(g.members.begin(), g.members.end(), index);
    });
    if (found == groups.end()) return {};
    const std::size_t p = found->primary;
    // The primary is run at its place among all primaries, as in build, so counters show the same
    // numbers as the preview.
    auto primarySteps = stack.steps(static_cast<std::size_t>(found - groups.begin()), primariesOf(subjects, groups),
                                    calendar, fallback, counterListingsFor(stack, subjects, existingNames));
    if (index == p) return primarySteps;

    const RenameSubject& member = subjects[index];
    // The member runs as a batch of its own with no listings. That is enough because only the
    // extension of these steps is used; the base comes from the primary.
    const auto memberSteps = stack.steps(0, std::span(&member, 1), calendar, fallback, {});
    const FileName& primaryName = subjects[p].name();
    const std::string suffix = TwinGroup::remainder(member.name(), primaryName.base);
    std::string previous = member.name().ext;
    std::vector<RuleStep> steps;
    steps.reserve(primarySteps.size());
    // Pairs the k-th step of both runs and stops at the shorter one.
    for (std::size_t k = 0; k < primarySteps.size() && k < memberSteps.size(); ++k) {
        const RuleStep& step = primarySteps[k];
        std::string ext = memberExtension(memberSteps[k].name.ext, member.name().ext, primaryName.ext, step.name.ext);
        // A step also counts as changed when only the member's extension moved, compared with the
        // step before: "xmp" to "XMP" marks it even if the primary stayed as it was.
        const bool changed = step.changed || !RenameText::same(ext, previous);
        steps.push_back({step.ruleID, FileName::composed(step.name.base + suffix, ext), changed});
        previous = std::move(ext);
    }
    return steps;
}

bool RenamePreview::hasErrors() const {
    return std::any_of(items.begin(), items.end(), [](const PlannedRename& item) { return !item.errors.empty(); });
}

std::size_t RenamePreview::changedCount() const {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const PlannedRename& item) { return item.isChanged(); }));
}

// Warnings do not block applying, but a batch in which no name changes has nothing to apply.
bool RenamePreview::canApply() const { return !hasErrors() && changedCount() > 0; }

}  // namespace varnelt

std::size_t std::hash<varnelt::PreviewWarning>::operator()(const varnelt::PreviewWarning& warning) const noexcept {
    std::size_t h =
        varnelt::hashCombine(static_cast<std::size_t>(warning.kind), std::hash<varnelt::RuleIssue>{}(warning.issue));
    for (const auto& name : warning.names) h = varnelt::hashCombine(h, varnelt::RenameText::hash(name));
    return h;
}

std::size_t std::hash<varnelt::RenamePreview::Slot>::operator()(
    const varnelt::RenamePreview::Slot& slot) const noexcept {
    return varnelt::hashCombine(std::hash<std::string>{}(slot.folder), std::hash<varnelt::NameKey>{}(slot.key));
}

std::size_t std::hash<varnelt::PlannedRename>::operator()(const varnelt::PlannedRename& item) const noexcept {
    std::size_t h = std::hash<varnelt::RenameSubject>{}(item.subject());
    h = varnelt::hashCombine(h, std::hash<varnelt::FileName>{}(item.newName));
    // Shifted by one so that a primary at index 0 gives 1 and stays distinct from having no
    // primary, which gives 0.
    h = varnelt::hashCombine(h, item.primaryIndex ? *item.primaryIndex + 1 : 0);
    for (const auto& e : item.errors) h = varnelt::hashCombine(h, std::hash<varnelt::NameError>{}(e));
    for (const auto& w : item.warnings) h = varnelt::hashCombine(h, std::hash<varnelt::PreviewWarning>{}(w));
    return h;
}

// Mixes in the items in their order, then each rule id together with its file count.
std::size_t std::hash<varnelt::RenamePreview>::operator()(const varnelt::RenamePreview& preview) const noexcept {
    std::size_t h = preview.items.size();
    for (const auto& item : preview.items) h = varnelt::hashCombine(h, std::hash<varnelt::PlannedRename>{}(item));
    for (const auto& [id, count] : preview.changedFiles)
        h = varnelt::hashCombine(varnelt::hashCombine(h, std::hash<std::string>{}(id)),
                                 std::hash<std::int64_t>{}(count));
    return h;
}
