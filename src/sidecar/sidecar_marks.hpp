#pragma once
// Cull marks and the orientation in XMP, under the properties cataloguing applications use:
// xmp:Rating, xmp:Label, photoshop:LabelColor, xmpDM:pick and xmpDM:good, tiff:Orientation.
// Readers take the bytes of a sidecar or an embedded packet; bytes that are not UTF-8 hold
// nothing. Writers splice the text and keep every character they do not edit; they answer
// absent, and the caller writes nothing, when a property stands in a form they cannot edit.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/byte_span.hpp"
#include "platform/dates.hpp"
#include "sidecar/label_profile.hpp"
#include "sidecar/xmp_text.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt {

namespace SidecarMarks {

// Stars, colour and flag; absent when the data holds no rating, label, colour or pick that
// counts. The rotation is always 0.
std::optional<Marks> read(std::span<const std::uint8_t> data);
// True when the rating property is there in either prefix, whatever its value.
bool hasRating(std::span<const std::uint8_t> data);
// The label text, decoded and untrimmed.
std::optional<std::string> label(std::span<const std::uint8_t> data);
// The EXIF orientation 1 to 8 held in tiff:Orientation.
std::optional<int> orientation(std::span<const std::uint8_t> data);

using ::varnelt::bytesOf;

}  // namespace SidecarMarks

namespace SidecarPatch {

// Writes the EXIF orientation value into tiff:Orientation and stamps the metadata date; an
// equal value returns the text unchanged. Edits the new-sidecar template when text is absent.
std::optional<std::string> setOrientation(int exifOrientation, Instant date, const std::optional<std::string>& text);

// Writes the parts of the marks that `fields` holds (stars, colour, flag; rotation is not
// written here), the label in the profile's names, and stamps the metadata date. keepZero
// writes 0 stars as the rating 0 instead of removing the rating. Edits the new-sidecar
// template when text is absent.
std::optional<std::string> setMarks(const Marks& marks, MarkFields fields, const LabelProfile& profile, Instant date,
                                    const std::optional<std::string>& text, bool keepZero);

}  // namespace SidecarPatch

}  // namespace varnelt
