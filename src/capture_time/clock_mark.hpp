#pragma once
// The family's clock mark: what a photo's capture time was before a camera clock correction,
// by how many seconds it was moved, for which body, when and for which file. It lives as simple
// XMP properties of the family namespace, inside the photo's packet or in its sidecar, and lets
// the family's tools recognise a corrected photo, refuse to correct it twice and undo it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/dates.hpp"

namespace varnelt {

struct ClockMark {
    std::string original;  // the capture date before the correction, as stored
    std::int64_t offset = 0;
    std::optional<std::string> body;
    std::optional<Instant> written;
    std::optional<std::string> file;  // the photo's file name the mark was written for

    bool operator==(const ClockMark&) const = default;

    enum class Validity : std::uint8_t { valid, stale, inconsistent };
    enum class Source : std::uint8_t { embedded, sidecar };

    // The family namespace, prefix "varnelt"; the same in every program of the family.
    static constexpr std::string_view prefix = "varnelt";
    static constexpr std::string_view namespaceURI = "https://varnelt.it/ns/1.0/";
    static constexpr std::string_view exifNamespaceURI = "http://ns.adobe.com/exif/1.0/";

    // The packet a mark goes into when there is none yet (255 bytes, seven lines).
    static const std::string& emptyPacket();

    // The mark of an XMP text: none without ClockOriginal or without a ClockOffset that reads as
    // a 64-bit integer (spaces and tabs around it allowed); an unreadable ClockWritten is none.
    static std::optional<ClockMark> read(std::string_view text);
    // The same for bytes; none when they are not UTF-8.
    static std::optional<ClockMark> readData(std::span<const std::uint8_t> bytes);

    // The text (the empty packet when none) with every XMP date moved by the shift, a missing
    // exif:DateTimeOriginal filled from xmp:CreateDate or the capture date text, and the mark's
    // five properties set (an absent field removes its property). None when the text has no
    // rdf:Description, a date cannot be moved or a property cannot be set.
    static std::optional<std::string> write(const ClockMark& mark, const std::optional<std::string>& text,
                                            std::int64_t shift, const std::optional<std::string>& captureDate);
    // The text without the five clock properties and, when nothing of the family is left, without
    // its declaration.
    static std::string remove(std::string_view text);

    // Whether the photo's date text shows the correction (valid), still the original (stale) or
    // anything else (inconsistent), compared in ISO form.
    Validity validity(std::string_view photoDate, const TimeZone& zone) const;
    // The original moved by the offset as wall-clock time of the zone, in the original's form.
    std::optional<std::string> corrected(const TimeZone& zone) const;
    // The seconds between the original and corrected() on the UTC calendar.
    std::optional<std::int64_t> wallClockOffset(const TimeZone& zone) const;
    Instant beforeCorrection(Instant at) const;
    // The seconds rounded half away from zero, minus the offset.
    double residual(double seconds) const;
    // No file named, or one with the photo's extension (letter case ignored).
    bool matchesFile(const std::filesystem::path& photo) const;

    // A 19-character date in ISO form; none for a text that is no date.
    static std::optional<std::string> xmpDate(std::string_view text);

    using Found = struct ClockMarkFound;
    // The mark in force for the photo: a RAW photo's from its sidecar; another's from its packets,
    // else (HEIF, PNG, a DNG without XMP) from a sidecar no other photo shares. Throws what reading
    // the photo, locating its dates and listing its folder throw; sidecar problems give none.
    static std::optional<Found> find(const std::filesystem::path& photo, const TimeZone& zone);
    static std::optional<ClockMark> findValid(const std::filesystem::path& photo, const TimeZone& zone);
    // The mark of the sidecar named like the photo with "xmp", else "XMP": none when neither can
    // be read, the bytes are not UTF-8 or hold no mark.
    static std::optional<ClockMark> readNamedSidecar(const std::filesystem::path& photo);

    // Inside the photo's own packet (JPEG, TIFF, DNG), under the caller's photo lock: writes the
    // mark, or takes it out (none); a JPEG whose packet held nothing else loses the packet.
    static void writeInside(const std::optional<ClockMark>& mark, const std::filesystem::path& photo);
    // The packet with the mark written (shift 0) or taken out; none when there is no packet and
    // no mark. malformed("XMP") when the mark cannot be written.
    static std::optional<std::string> embeddedPacket(const std::optional<std::string>& packet,
                                                     const std::optional<ClockMark>& mark);
    // verificationFailed("segno dell'ora riletto diverso") unless the re-read packet holds a mark
    // of the written offset (or no mark when it was taken out).
    static void verifyEmbedded(const std::optional<std::string>& reread, const std::optional<ClockMark>& mark);
    // Removes a JPEG's packet that holds a clock mark and nothing else; true when it did.
    static bool removeOnlyPacket(const std::filesystem::path& photo);
};

// A mark in force: where it was found and how it stands against the photo's date.
struct ClockMarkFound {
    ClockMark mark;
    ClockMark::Source source = ClockMark::Source::embedded;
    ClockMark::Validity validity = ClockMark::Validity::inconsistent;
    bool operator==(const ClockMarkFound&) const = default;
};

std::string_view toText(ClockMark::Source source);

// Where a clock write puts its mark.
enum class ClockMarkPlace : std::uint8_t { embedded, sidecar };
std::string_view toText(ClockMarkPlace place);

// {"original", "offset", "body", "written", "file"}: absent fields left out, null read as absent;
// written as ISO 8601. Decoding throws nlohmann::json::exception.
void to_json(nlohmann::ordered_json& j, const ClockMark& mark);
void from_json(const nlohmann::json& j, ClockMark& mark);
void to_json(nlohmann::ordered_json& j, ClockMarkPlace place);
void from_json(const nlohmann::json& j, ClockMarkPlace& place);

namespace EmbeddedState {

// A TIFF whose first IFD has the DNG version tag and no XMP tag: its marks go to a sidecar.
bool isBareDNG(std::span<const std::uint8_t> photo);

}  // namespace EmbeddedState

namespace ClockWrite {

// Another photo in the photo's folder that would share its sidecar: the same name without
// extension (letter case ignored) and a RAW, DNG, HEIC, HEIF, HIF or PNG extension. Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
std::optional<std::filesystem::path> sidecarTwin(const std::filesystem::path& photo);

}  // namespace ClockWrite

}  // namespace varnelt

template <>
struct std::hash<varnelt::ClockMarkPlace> {
    std::size_t operator()(varnelt::ClockMarkPlace place) const noexcept {
        return std::hash<std::string_view>{}(varnelt::toText(place));
    }
};
