#pragma once
// The EXIF side of the older credit places: IFD0 Artist (315) and Copyright (33432), read as
// snapshots, overwritten in place without ever changing the file's length, and put back.
// The IIM side of the same namespace is in iim_block.hpp.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "photo_file/embedded_snapshot.hpp"

namespace varnelt::LegacyRights {

inline constexpr std::uint16_t kArtistTag = 315;
inline constexpr std::uint16_t kCopyrightTag = 33432;

// The stored bytes of each requested tag whose first IFD0 entry is ASCII with its whole value
// inside the photo, in the given order; other tags are left out. Throws the EXIF parse errors
// and unsupportedFormat for formats other than JPEG and TIFF.
std::vector<EmbeddedSnapshot::ExifValue> exifSnapshot(std::span<const std::uint8_t> photo,
                                                      std::span<const std::uint16_t> tags);

// Overwrites each tag's value in place with the text, zero-padded to the tag's count, keeping
// the editor part of a Copyright. Returns the tags whose text did not fit (the tag keeps its old
// bytes); a tag that is missing, empty, or not ASCII is passed over. Throws malformed with
// "EXIF che punta fuori dal suo segmento" for a value outside the EXIF block.
std::vector<std::uint16_t> writeExifStrings(const std::map<std::uint16_t, std::string>& texts,
                                            std::span<std::uint8_t> photo);

// The text before the first zero byte, decoded with repair and trimmed of spaces and tabs.
std::string exifText(std::span<const std::uint8_t> value);

// Puts saved values back in place. Throws verificationFailed with "EXIF <tag> non si rimette"
// when a tag of the same size is not there any more, and the malformed error above.
void restoreExif(const std::vector<EmbeddedSnapshot::ExifValue>& values, std::span<std::uint8_t> photo);

}  // namespace varnelt::LegacyRights
