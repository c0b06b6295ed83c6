#pragma once
// A marks file carries one person's cull marks for a set of photos from one computer to
// another. Values and bytes only: the caller reads and writes the file.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dates.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt {

struct MarksFile {
    struct Photo {
        std::string name;  // file name with extension, as on the sending computer
        std::int64_t size = 0;
        std::optional<std::string> captured;  // made by capturedText
        Marks marks;

        friend bool operator==(const Photo&, const Photo&) = default;
    };

    // What the reader looks at first.
    struct Head {
        std::optional<std::string> format;
        std::optional<std::int64_t> version;
    };

    enum class ReadError : std::uint8_t { notMarks, newerVersion };

    static constexpr std::string_view fileExtension = "varneltmarks";
    static constexpr std::string_view formatName = "varnelt-marks";
    static constexpr std::int64_t currentVersion = 1;

    std::string format{formatName};
    std::int64_t version = currentVersion;
    std::string photographer;
    Instant created;
    std::optional<std::string> folder;
    std::vector<Photo> photos;

    MarksFile(std::string photographer, Instant created, std::optional<std::string> folder, std::vector<Photo> photos);

    // The JSON text and one line feed. Throws std::invalid_argument when a text is not UTF-8.
    std::vector<std::uint8_t> data() const;
    // Throws MarksFileError.
    static MarksFile read(std::span<const std::uint8_t> bytes);

    // The capture-time key of a photo: the date in the zone its clock ran in, to the second,
    // then "." and the numerals of the subsecond text when it has any.
    static std::optional<std::string> capturedText(std::optional<Instant> date,
                                                   std::optional<std::string_view> subsecond, const TimeZone& zone);

    friend bool operator==(const MarksFile&, const MarksFile&) = default;
};

class MarksFileError : public std::runtime_error {
public:
    explicit MarksFileError(MarksFile::ReadError error);
    MarksFile::ReadError error() const { return error_; }

private:
    MarksFile::ReadError error_;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::MarksFile::Photo> {
    std::size_t operator()(const varnelt::MarksFile::Photo& photo) const noexcept;
};
