#pragma once
// Internal to the rename preview: name places (a folder and a name key) that its passes look up,
// with every folder counted once and every key of a current or listed name worked out once.
#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/hash.hpp"
#include "rename/rename_preview.hpp"

namespace varnelt::PreviewPlaces {

// A folder by its number in Keys::folders, and a key that someone else keeps.
struct Place {
    std::size_t folder = 0;
    std::string_view key;

    bool operator==(const Place& other) const = default;
};

struct PlaceHash {
    std::size_t operator()(const Place& place) const noexcept {
        return hashCombine(std::hash<std::string_view>{}(place.key), place.folder);
    }
};

using PlaceSet = std::unordered_set<Place, PlaceHash>;
template <class T>
using PlaceMap = std::unordered_map<Place, T, PlaceHash>;

struct Keys {
    Keys(const std::vector<PlannedRename>& items, const RenamePreview::ExistingNames& existingNames);

    std::vector<std::string_view> folders;                  // every item's folder and every listed one
    std::vector<const std::vector<std::string>*> listings;  // per folder: its listing, or none
    std::vector<std::vector<NameKey>> listed;               // per folder: the keys of its listing, in order
    std::vector<std::size_t> itemFolders;                   // per item
    std::vector<NameKey> current;                           // per item: the key of its current full name
    PlaceSet batch;                                         // the current names in listed folders

    Place currentPlace(std::size_t item) const { return {itemFolders[item], current[item].value}; }
    Place listedPlace(std::size_t folder, std::size_t k) const { return {folder, listed[folder][k].value}; }
};

// With `planned`, the keys of the full names it leaves in place (where known) go there by item.
void addSuffixes(std::vector<PlannedRename>& items, std::span<const TwinGroup> groups, const Keys& keys,
                 std::vector<std::optional<NameKey>>* planned = nullptr);
void addTwinWarnings(std::vector<PlannedRename>& items, std::span<const TwinGroup> groups, const Keys& keys,
                     const TwinOptions& twins);

}  // namespace varnelt::PreviewPlaces
