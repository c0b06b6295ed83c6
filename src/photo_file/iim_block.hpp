#pragma once
// The IPTC-IIM record of a JPEG: resource 1028 of the Photoshop image resources in an APP13
// segment, with its MD5 in resource 1061. Read, rebuilt from a credit patch with the IIM byte
// limits, and put back. The rebuild gives up with a reason (not an error) whenever readers
// might not get what we mean; nothing then changes. TIFF and DNG files never get a block.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "photo_file/jpeg_segments.hpp"
#include "sidecar/iptc_patch.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt::LegacyRights {

inline constexpr std::string_view photoshopSignature{"Photoshop 3.0\0", 14};
inline constexpr std::uint16_t kIIMResource = 1028;
inline constexpr std::uint16_t kIIMDigestResource = 1061;
// ESC % G: the coded character set 1:90 that declares UTF-8.
inline constexpr std::string_view kUTF8CharacterSet{"\x1B%G", 3};

struct Resource {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> name;  // the Pascal name as stored: length byte first, even length
    std::vector<std::uint8_t> data;
    bool operator==(const Resource&) const = default;
};

struct DataSet {
    std::uint8_t record = 0;
    std::uint8_t number = 0;
    std::vector<std::uint8_t> value;
    bool operator==(const DataSet&) const = default;
};

struct IIMOutcome {
    enum class Case : std::uint8_t { untouched, skipped, rewritten };
    Case kind = Case::untouched;
    std::string reason;  // skipped only

    static IIMOutcome untouched() { return {}; }
    static IIMOutcome skipped(std::string why) { return {Case::skipped, std::move(why)}; }
    static IIMOutcome rewritten() { return {Case::rewritten, {}}; }
    bool operator==(const IIMOutcome&) const = default;
};

// Record-2 dataset number of a field, absent for the fields without an IIM dataset.
std::optional<std::uint8_t> iimDataSet(IPTCField field);
inline constexpr std::uint8_t kKeywordDataSet = 25;
inline constexpr std::int64_t kKeywordLimit = 64;

// The APP13 segment holding the IIM, or absent (also for formats other than JPEG). The segment
// views the given bytes, which must outlive it. Throws unsafe with "IIM su più segmenti" and the
// parse errors.
std::optional<JPEGSegments::Segment> readIIM(std::span<const std::uint8_t> photo);
// The 8BIM resources of an APP13 payload (signature included). Throws malformed with
// "risorsa 8BIM" or "risorsa 8BIM troppo lunga".
std::vector<Resource> parseResources(std::span<const std::uint8_t> payload);
// The datasets of resource 1028's data; trailing zero bytes are allowed. Throws malformed with
// "IIM a <position>" or "IIM troppo lungo", unsafe with "IIM con lunghezza estesa".
std::vector<DataSet> parseDataSets(std::span<const std::uint8_t> data);
// One resource as stored, with its pad byte after odd-sized data.
std::vector<std::uint8_t> resourceBytes(std::uint16_t id, std::span<const std::uint8_t> name,
                                        std::span<const std::uint8_t> data);
// The text's UTF-8 bytes cut to whole characters (grapheme clusters) within the limit.
std::vector<std::uint8_t> clip(std::string_view text, std::int64_t limit);

// Rebuilds the block from the patch. Nothing in the photo changes unless the result is
// rewritten. Throws the parse errors (malformed) of the segments, resources and datasets.
IIMOutcome rewriteIIM(const IPTCPatch& patch, std::vector<std::uint8_t>& photo);

// The values the block holds (decoded with repair, untrimmed), or absent without a block.
std::optional<IPTCFields> iimFields(std::span<const std::uint8_t> photo);

// Puts an old segment (marker to end) in place of the current one. Throws verificationFailed
// with "IIM sparito" when there is none, and unsafe with "IIM dopo l'MPF" when a different
// length would move the images an MPF index addresses.
void restoreIIM(std::span<const std::uint8_t> oldSegment, std::vector<std::uint8_t>& photo);

// Replaces the bytes [from, to) of the photo with `with`, moving what follows.
void replaceRange(std::vector<std::uint8_t>& photo, std::int64_t from, std::int64_t to,
                  std::span<const std::uint8_t> with);

}  // namespace varnelt::LegacyRights
