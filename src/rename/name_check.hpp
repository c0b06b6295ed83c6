#pragma once
// What the file system would refuse in a new name, and the key by which two names clash.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rename/file_name.hpp"

namespace varnelt {

// A problem that keeps a file from its planned name. The first four come from the name alone,
// the next two from the batch and the folder listing; notText marks a current name that is not
// UTF-8, which no rule may touch (its bytes would come back changed).
struct NameError {
    enum class Case : std::uint8_t {
        empty,
        startsWithDot,
        invalidCharacters,
        tooLong,
        duplicateInBatch,
        existingFile,
        notText
    };

    Case kind = Case::empty;
    std::int64_t bytes = 0;  // tooLong: the full name's length in UTF-8 bytes
    std::string name;        // existingFile: the name as the listing spells it

    static NameError empty() { return {Case::empty, 0, {}}; }
    static NameError startsWithDot() { return {Case::startsWithDot, 0, {}}; }
    static NameError invalidCharacters() { return {Case::invalidCharacters, 0, {}}; }
    static NameError tooLong(std::int64_t length) { return {Case::tooLong, length, {}}; }
    static NameError duplicateInBatch() { return {Case::duplicateInBatch, 0, {}}; }
    static NameError existingFile(std::string listed) { return {Case::existingFile, 0, std::move(listed)}; }
    static NameError notText() { return {Case::notText, 0, {}}; }

    bool operator==(const NameError& other) const;
};

std::string_view toText(NameError::Case kind);

namespace NameCheck {

inline constexpr std::size_t maxBytes = 255;

// [empty] for an empty full name; otherwise, in this order and each at most once,
// startsWithDot, invalidCharacters ("/", ":" or a control character) and tooLong.
std::vector<NameError> check(const FileName& name);

}  // namespace NameCheck

// Names clash when their keys are equal: Normalization Form C and case folding without a locale.
// Accents and widths are kept, so "é" and "e" differ.
struct NameKey {
    std::string value;

    static NameKey of(std::string_view text);

    bool operator==(const NameKey& other) const = default;
    auto operator<=>(const NameKey& other) const = default;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::NameError> {
    std::size_t operator()(const varnelt::NameError& error) const noexcept;
};
template <>
struct std::hash<varnelt::NameKey> {
    std::size_t operator()(const varnelt::NameKey& key) const noexcept { return std::hash<std::string>{}(key.value); }
};
