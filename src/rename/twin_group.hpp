#pragma once
// Companion files that keep a common base when renamed: a raw photo and its JPEG, a photo and its
// sidecar, a clip and its XML file. Each group has one primary that runs through the rules.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rename/name_check.hpp"
#include "rename/rename_subject.hpp"
#include "vocabulary/formati.hpp"

namespace varnelt {

struct TwinOptions {
    bool isEnabled = false;
    Formati::ExtensionSet extensions;  // lower case; every extension part of a twin must be in it

    // Every extension the format catalogue knows.
    static const Formati::ExtensionSet& catalogueExtensions() { return Formati::tutteLeEstensioni(); }

    // The key by which the name's twins are found: the NameKey of its base, when twins are on and
    // every part of its extension is a twin extension; otherwise none.
    static std::optional<NameKey> twinKey(const FileName& name, const TwinOptions& options);

    bool operator==(const TwinOptions& other) const = default;
};

struct TwinGroup {
    struct Key {
        std::string folder;  // as given, byte for byte
        NameKey base;

        bool operator==(const Key& other) const = default;
    };

    std::size_t primary = 0;
    std::vector<std::size_t> members;  // the primary included, ascending

    // Every subject in exactly one group, the groups ordered by primary. Raw files lead a group,
    // then images, then other kinds, then sidecars; ties go to the name a file browser shows first.
    static std::vector<TwinGroup> group(std::span<const RenameSubject> subjects, const TwinOptions& options);
    // What follows the primary's base in a member's base: "-edit" for IMG_1-edit.jpg beside the
    // primary base IMG_1; empty when the bases match or the member's does not begin with it.
    static std::string remainder(const FileName& member, std::string_view primaryBase);

    bool operator==(const TwinGroup& other) const = default;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::TwinOptions> {
    std::size_t operator()(const varnelt::TwinOptions& options) const noexcept;
};
template <>
struct std::hash<varnelt::TwinGroup::Key> {
    std::size_t operator()(const varnelt::TwinGroup::Key& key) const noexcept;
};
template <>
struct std::hash<varnelt::TwinGroup> {
    std::size_t operator()(const varnelt::TwinGroup& group) const noexcept;
};
