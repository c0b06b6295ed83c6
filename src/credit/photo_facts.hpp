#pragma once
// What a photo's own metadata says about its capture and its owner: the EXIF, TIFF and IPTC
// properties of its first image, read without decoding any pixel.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dates.hpp"

namespace varnelt {

class ImageProperties;

namespace PhotoFacts {

struct Facts {
    std::optional<Instant> date;        // capture time
    std::optional<std::string> camera;  // the model, only when not empty
    std::optional<TimeZone> timeZone;   // from the EXIF offset of the capture time
    std::optional<std::string> serial;  // the body's serial number, only when not empty
    std::optional<std::string> model;   // the model as stored, trimmed; may be empty
    std::optional<std::string> artist;  // EXIF/TIFF Artist, else the IPTC By-line
    std::optional<std::string> copyright;

    bool operator==(const Facts&) const = default;
};

// Never fails: a file that cannot be read gives facts with every field absent.
Facts read(const std::filesystem::path& photo);
// The facts of properties already read.
Facts of(const ImageProperties& properties);

// "+hh:mm" or "-hh:mm" as a fixed offset; "+0200", "Z" and "+02:00:00" give none.
std::optional<TimeZone> offsetZone(std::string_view text);
// "yyyy:MM:dd HH:mm:ss" from the first 19 characters, in the zone; sub-seconds are ignored.
std::optional<Instant> captureDate(std::string_view text, const TimeZone& zone);

}  // namespace PhotoFacts

}  // namespace varnelt
