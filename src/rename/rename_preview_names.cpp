// The preview's passes over names already present in a folder: numbered bases for clashing
// groups, and the warnings about companions that would keep the old base.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/unicode.hpp"
#include "rename/rename_preview.hpp"

namespace varnelt {

namespace {

using Slot = RenamePreview::Slot;

bool isASCIIAlphanumeric(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// One member of a group as the suffix pass moves it: its folder and what follows the base.
struct Mover {
    std::size_t index;
    std::string remainder;
    std::string extension;  // "." + the planned extension, or ""
};

// What the twin warnings need of one listed folder, made the first time a renamed primary there asks.
struct FolderNames {
    std::unordered_map<NameKey, std::vector<std::string_view>> twins;  // by twin key; the batch's own left out
    std::unordered_map<NameKey, std::vector<std::string_view>> stems;  // by key of the stem; not hidden
};

}  // namespace

std::string RenamePreview::nameStem(std::string_view name) {
    std::string stem = unicode::nfc(name);
    for (;;) {
        const auto dot = stem.rfind('.');
        if (dot == std::string::npos || dot == 0) return stem;
        const std::string_view tail = std::string_view(stem).substr(dot + 1);
        if (tail.empty() || tail.size() > 5 || !std::all_of(tail.begin(), tail.end(), isASCIIAlphanumeric) ||
            std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return stem;
        stem.resize(dot);
    }
}

void RenamePreview::addSuffixes(std::vector<PlannedRename>& items, std::span<const TwinGroup> groups,
                                const ExistingNames& existingNames) {
    std::unordered_set<Slot> batch;
    for (const auto& item : items)
        batch.insert({item.subject().folder(), NameKey::of(item.subject().name().fullName())});
    std::unordered_set<Slot> taken;
    for (const auto& [folder, names] : existingNames) {
        for (const auto& name : names) {
            Slot slot{folder, NameKey::of(name)};
            if (!batch.contains(slot)) taken.insert(std::move(slot));
        }
    }
    std::vector<const TwinGroup*> changed;
    for (const auto& group : groups) {
        const bool moves = std::any_of(group.members.begin(), group.members.end(),
                                       [&](std::size_t m) { return items[m].isChanged(); });
        if (moves) {
            changed.push_back(&group);
        } else {
            for (const std::size_t m : group.members)
                taken.insert({items[m].subject().folder(), NameKey::of(items[m].newName.fullName())});
        }
    }

    std::vector<Mover> movers;
    std::vector<Slot> slots;
    for (const TwinGroup* group : changed) {
        const std::string base = items[group->primary].newName.base;
        const std::string& primaryBase = items[group->primary].subject().name().base;
        movers.clear();
        for (const std::size_t m : group->members) {
            const std::string& ext = items[m].newName.ext;
            movers.push_back(
                {m, TwinGroup::remainder(items[m].subject().name(), primaryBase), ext.empty() ? "" : "." + ext});
        }
        const auto slotsFor = [&](const std::string& candidate) {
            slots.clear();
            for (const auto& mover : movers)
                slots.push_back({items[mover.index].subject().folder(),
                                 NameKey::of(candidate + mover.remainder + mover.extension)});
        };
        slotsFor(base);
        std::unordered_set<Slot> distinct(slots.begin(), slots.end());
        // A group that clashes with itself is left to the duplicate check.
        if (distinct.size() != slots.size()) continue;
        const auto free = [&] {
            return std::none_of(slots.begin(), slots.end(), [&](const Slot& s) { return taken.contains(s); });
        };
        std::string chosen = base;
        if (!free()) {
            // Past -10000 the next number is taken unchecked: the name checks report what still clashes.
            for (int n = 2; n <= 10001; ++n) {
                chosen = base + "-" + std::to_string(n);
                slotsFor(chosen);
                if (n == 10001 || free()) break;
            }
        }
        for (const auto& mover : movers) {
            FileName& name = items[mover.index].newName;
            name = FileName::composed(chosen + mover.remainder, name.ext);
        }
        taken.insert(slots.begin(), slots.end());
    }
}

void RenamePreview::addTwinWarnings(std::vector<PlannedRename>& items, std::span<const TwinGroup> groups,
                                    const ExistingNames& existingNames, const TwinOptions& twins) {
    if (!twins.isEnabled) return;
    std::unordered_map<std::string_view, std::unordered_set<NameKey>> batchKeys;
    for (const auto& item : items)
        if (existingNames.contains(item.subject().folder()))
            batchKeys[item.subject().folder()].insert(NameKey::of(item.subject().name().fullName()));
    std::unordered_map<std::string_view, FolderNames> folders;
    const auto namesOf = [&](const std::string& folder, const std::vector<std::string>& listed) -> FolderNames& {
        const auto [at, fresh] = folders.try_emplace(folder);
        if (!fresh) return at->second;
        const auto& own = batchKeys[folder];
        for (const auto& name : listed) {
            if (!own.contains(NameKey::of(name)))
                if (auto key = TwinOptions::twinKey(FileName::parse(name), twins))
                    at->second.twins[std::move(*key)].push_back(name);
            if (!name.starts_with('.')) at->second.stems[NameKey::of(nameStem(name))].push_back(name);
        }
        return at->second;
    };

    for (const auto& group : groups) {
        PlannedRename& primary = items[group.primary];
        if (!primary.isChanged()) continue;
        const auto key = TwinOptions::twinKey(primary.subject().name(), twins);
        const auto listed = existingNames.find(primary.subject().folder());
        if (!key || listed == existingNames.end()) continue;
        const FolderNames& names = namesOf(listed->first, listed->second);

        // As the listing spells them, in code-point order of their composed forms.
        std::vector<std::pair<std::string, std::string>> missing;
        if (const auto found = names.twins.find(*key); found != names.twins.end())
            for (const auto name : found->second) missing.emplace_back(unicode::nfc(name), name);
        std::unordered_set<NameKey> excluded;
        for (const auto& [composed, name] : missing) excluded.insert(NameKey::of(composed));
        if (!missing.empty()) {
            std::stable_sort(missing.begin(), missing.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<std::string> spelled;
            for (auto& entry : missing) spelled.push_back(std::move(entry.second));
            primary.warnings.push_back(PreviewWarning::incompleteTwins(std::move(spelled)));
        }

        const auto stems = names.stems.find(NameKey::of(nameStem(primary.subject().name().fullName())));
        if (stems == names.stems.end()) continue;
        for (const std::size_t m : group.members) excluded.insert(NameKey::of(items[m].subject().name().fullName()));
        std::vector<std::string> left;
        for (const auto name : stems->second)
            if (!excluded.contains(NameKey::of(name))) left.emplace_back(name);
        if (left.empty()) continue;
        std::stable_sort(left.begin(), left.end(), [](const std::string& a, const std::string& b) {
            return unicode::compareFileNames(a, b) < 0;
        });
        primary.warnings.push_back(PreviewWarning::sameBaseLeftBehind(std::move(left)));
    }
}

}  // namespace varnelt
