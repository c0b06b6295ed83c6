#pragma once
// A file's name split into base and extension, and the kind of file an extension stands for.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace varnelt {

struct FileName {
    std::string base;  // never holds the dot before the extension
    std::string ext;   // without the leading dot; may be compound ("CR2.xmp"); "" when none

    // base, or base + "." + ext when there is an extension.
    std::string fullName() const;

    // The split of a name found on disk, in Normalization Form C. A sidecar extension after a
    // photo or video extension stays with it: "IMG_1.CR2.xmp" is "IMG_1" and "CR2.xmp". A name
    // that is not UTF-8 keeps its bytes, split at its last dot.
    static FileName parse(std::string_view name);
    // Base and extension in Normalization Form C.
    static FileName composed(std::string_view base, std::string_view ext);
    // The text before and after the last "." character; absent when there is none or it is the
    // first or the last character of the text. Characters are whole grapheme clusters.
    static std::optional<std::pair<std::string_view, std::string_view>> splitAtLastDot(std::string_view text);

    // Canonically equivalent texts are equal.
    bool operator==(const FileName& other) const;
};

// The kind of a file by its extension. A small class around an enumeration so that the kind
// carries its operations: FileKind::of("CR2") == FileKind::raw.
class FileKind {
public:
    enum Value : std::uint8_t { raw, image, video, audio, pdf, sidecar, other };

    constexpr FileKind(Value value = other) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<FileKind, 7>& allCases();
    // The kind of an extension, or of a whole name's last extension; other when unknown.
    static FileKind of(std::string_view text);
    // The exact case name, or absent.
    static std::optional<FileKind> fromText(std::string_view text);
    std::string_view text() const;

private:
    Value value_;
};

std::string_view toText(FileKind kind);

// A JSON string with the case name; any other text fails the read.
void to_json(nlohmann::json& j, FileKind kind);
void from_json(const nlohmann::json& j, FileKind& kind);

}  // namespace varnelt

template <>
struct std::hash<varnelt::FileName> {
    std::size_t operator()(const varnelt::FileName& name) const noexcept;
};

template <>
struct std::hash<varnelt::FileKind> {
    std::size_t operator()(varnelt::FileKind kind) const noexcept { return static_cast<std::size_t>(kind); }
};
