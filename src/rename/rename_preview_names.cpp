// The preview's passes over names already present in a folder: numbered bases for clashing
// groups, and the warnings about companions that would keep the old base.
#include <algorithm>
#include <deque>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/unicode.hpp"
#include "rename/preview_places.hpp"
#include "rename/rename_preview.hpp"

namespace varnelt {

namespace {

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
    std::unordered_map<NameKey, std::vector<std::size_t>> stems;  // listing positions by key of the stem; not hidden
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
    PreviewPlaces::addSuffixes(items, groups, PreviewPlaces::Keys(items, existingNames));
}

void RenamePreview::addTwinWarnings(std::vector<PlannedRename>& items, std::span<const TwinGroup> groups,
                                    const ExistingNames& existingNames, const TwinOptions& twins) {
    PreviewPlaces::addTwinWarnings(items, groups, PreviewPlaces::Keys(items, existingNames), twins);
}

namespace PreviewPlaces {

Keys::Keys(const std::vector<PlannedRename>& items, const RenamePreview::ExistingNames& existingNames) {
    std::unordered_map<std::string_view, std::size_t> numbers;
    const auto number = [&](std::string_view folder) {
        const auto [at, fresh] = numbers.try_emplace(folder, folders.size());
        if (fresh) {
            folders.push_back(folder);
            listings.push_back(nullptr);
            listed.emplace_back();
        }
        return at->second;
    };
    for (const auto& [folder, names] : existingNames) {
        const std::size_t f = number(folder);
        listings[f] = &names;
        listed[f].reserve(names.size());
        for (const auto& name : names) listed[f].push_back(NameKey::of(name));
    }
    itemFolders.reserve(items.size());
    current.reserve(items.size());
    for (const auto& item : items) {
        itemFolders.push_back(number(item.subject().folder()));
        current.push_back(NameKey::of(item.subject().name().fullName()));
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        if (listings[itemFolders[i]]) batch.insert(currentPlace(i));
}

void addSuffixes(std::vector<PlannedRename>& items, std::span<const TwinGroup> groups, const Keys& keys,
                 std::vector<std::optional<NameKey>>* planned) {
    PlaceSet taken;
    for (std::size_t f = 0; f < keys.folders.size(); ++f)
        for (std::size_t k = 0; k < keys.listed[f].size(); ++k)
            if (const Place place = keys.listedPlace(f, k); !keys.batch.contains(place)) taken.insert(place);
    std::deque<NameKey> kept;  // the keys of names that unchanged items keep or moved groups take
    std::vector<const TwinGroup*> changed;
    for (const auto& group : groups) {
        const bool moves = std::any_of(group.members.begin(), group.members.end(),
                                       [&](std::size_t m) { return items[m].isChanged(); });
        if (moves) {
            changed.push_back(&group);
            continue;
        }
        for (const std::size_t m : group.members) {
            const FileName& name = items[m].newName;
            if (name.base == items[m].subject().name().base && name.ext == items[m].subject().name().ext) {
                taken.insert(keys.currentPlace(m));
            } else {
                kept.push_back(NameKey::of(name.fullName()));
                taken.insert({keys.itemFolders[m], kept.back().value});
            }
        }
    }

    std::vector<Mover> movers;
    std::unordered_map<std::string, int> nextNumber;  // per group shape: the first number not yet tried
    std::vector<NameKey> candidates;                  // per mover: the key of its name on one base
    std::vector<Place> places;
    for (const TwinGroup* group : changed) {
        const std::string base = items[group->primary].newName.base;
        const std::string& primaryBase = items[group->primary].subject().name().base;
        movers.clear();
        for (const std::size_t m : group->members) {
            const std::string& ext = items[m].newName.ext;
            movers.push_back(
                {m, TwinGroup::remainder(items[m].subject().name(), primaryBase), ext.empty() ? "" : "." + ext});
        }
        const auto placesFor = [&](const std::string& candidate) {
            candidates.clear();
            places.clear();
            for (const auto& mover : movers)
                candidates.push_back(NameKey::of(candidate + mover.remainder + mover.extension));
            for (std::size_t k = 0; k < movers.size(); ++k)
                places.push_back({keys.itemFolders[movers[k].index], candidates[k].value});
        };
        placesFor(base);
        // A group that clashes with itself is left to the duplicate check.
        std::vector<Place> sorted = places;
        const auto less = [](const Place& a, const Place& b) {
            return std::tie(a.folder, a.key) < std::tie(b.folder, b.key);
        };
        std::sort(sorted.begin(), sorted.end(), less);
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) continue;
        const auto free = [&] {
            return std::none_of(places.begin(), places.end(), [&](const Place& p) { return taken.contains(p); });
        };
        std::string chosen = base;
        if (!free()) {
            // Groups of one shape (base, folders, remainders, extensions) on one base find the same
            // numbers taken, and taken names only grow: the next such group starts after the last.
            std::string shape = NameKey::of(base).value;
            for (const auto& mover : movers)
                shape += '\0' + std::to_string(keys.itemFolders[mover.index]) + '\0' +
                         NameKey::of(mover.remainder).value + '\0' + NameKey::of(mover.extension).value;
            int& next = nextNumber.try_emplace(std::move(shape), 2).first->second;
            // Past -10000 the next number is taken unchecked: the name checks report what still clashes.
            for (int n = std::min(next, 10001); n <= 10001; ++n) {
                chosen = base + "-" + std::to_string(n);
                placesFor(chosen);
                if (n == 10001 || free()) {
                    next = n + 1;
                    break;
                }
            }
        }
        for (std::size_t k = 0; k < movers.size(); ++k) {
            const Mover& mover = movers[k];
            FileName& name = items[mover.index].newName;
            std::string wanted = chosen + mover.remainder;
            // Most groups keep the names they have, composed already: their candidate is then
            // their full name byte for byte, and its key the planned one.
            if (wanted == name.base && unicode::isNFC(wanted) && unicode::isNFC(name.ext)) {
                if (planned) (*planned)[mover.index] = candidates[k];
                continue;
            }
            name = FileName::composed(wanted, name.ext);
        }
        for (std::size_t k = 0; k < movers.size(); ++k) {
            kept.push_back(std::move(candidates[k]));
            taken.insert({keys.itemFolders[movers[k].index], kept.back().value});
        }
    }
}

void addTwinWarnings(std::vector<PlannedRename>& items, std::span<const TwinGroup> groups, const Keys& keys,
                     const TwinOptions& twins) {
    if (!twins.isEnabled) return;
    std::unordered_map<std::size_t, FolderNames> folders;
    const auto namesOf = [&](std::size_t f) -> FolderNames& {
        const auto [at, fresh] = folders.try_emplace(f);
        if (!fresh) return at->second;
        const auto& listed = *keys.listings[f];
        for (std::size_t k = 0; k < listed.size(); ++k) {
            const std::string& name = listed[k];
            if (!keys.batch.contains(keys.listedPlace(f, k)))
                if (auto key = TwinOptions::twinKey(FileName::parse(name), twins))
                    at->second.twins[std::move(*key)].push_back(name);
            if (!name.starts_with('.')) at->second.stems[NameKey::of(RenamePreview::nameStem(name))].push_back(k);
        }
        return at->second;
    };

    for (const auto& group : groups) {
        PlannedRename& primary = items[group.primary];
        if (!primary.isChanged()) continue;
        const auto key = TwinOptions::twinKey(primary.subject().name(), twins);
        const std::size_t folder = keys.itemFolders[group.primary];
        if (!key || !keys.listings[folder]) continue;
        const FolderNames& names = namesOf(folder);

        // As the listing spells them, in code-point order of their composed forms.
        std::vector<std::pair<std::string, std::string>> missing;
        if (const auto found = names.twins.find(*key); found != names.twins.end())
            for (const auto name : found->second) missing.emplace_back(unicode::nfc(name), name);
        std::vector<NameKey> missingKeys;
        missingKeys.reserve(missing.size());
        for (const auto& entry : missing) missingKeys.push_back(NameKey::of(entry.first));
        std::unordered_set<std::string_view> excluded;
        for (const auto& missingKey : missingKeys) excluded.insert(missingKey.value);
        if (!missing.empty()) {
            std::stable_sort(missing.begin(), missing.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<std::string> spelled;
            for (auto& entry : missing) spelled.push_back(std::move(entry.second));
            primary.warnings.push_back(PreviewWarning::incompleteTwins(std::move(spelled)));
        }

        const auto stems = names.stems.find(NameKey::of(RenamePreview::nameStem(primary.subject().name().fullName())));
        if (stems == names.stems.end()) continue;
        for (const std::size_t m : group.members) excluded.insert(keys.current[m].value);
        std::vector<std::string> left;
        for (const std::size_t k : stems->second)
            if (!excluded.contains(keys.listed[folder][k].value)) left.emplace_back((*keys.listings[folder])[k]);
        if (left.empty()) continue;
        std::stable_sort(left.begin(), left.end(), [](const std::string& a, const std::string& b) {
            return unicode::compareFileNames(a, b) < 0;
        });
        primary.warnings.push_back(PreviewWarning::sameBaseLeftBehind(std::move(left)));
    }
}

}  // namespace PreviewPlaces

}  // namespace varnelt
