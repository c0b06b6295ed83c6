#pragma once
// One file of a rename batch with the facts that rules, conditions, counters and templates read.
// The caller reads the files and fills the subjects in; they live only in memory.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/dates.hpp"
#include "rename/file_name.hpp"
#include "vocabulary/metadata_value.hpp"

namespace varnelt {
struct CameraBodies;
}

namespace varnelt {

class RenameSubject {
public:
    RenameSubject(FileName name, std::string folder, std::optional<Instant> captureDate,
                  std::optional<std::string> cameraModel, std::optional<std::string> bodyTag, Metadata metadata);

    // Fixed when the subject is made.
    const FileName& name() const { return name_; }
    const std::string& folder() const { return folder_; }  // a path, compared byte for byte

    std::optional<Instant> captureDate;
    std::optional<std::string> cameraModel;
    std::optional<std::string> bodyTag;
    Metadata metadata;

    // A subject from a file's metadata as read: the capture date is the metadata's date moved by
    // the body's clock offset (unless the file carries a clock mark), and the metadata's date
    // becomes that corrected time; the body tag is the body's tag, else the trimmed model name.
    // Defined with the camera-body functions (camera_body_clock.cpp).
    static RenameSubject fromMetadata(FileName name, std::string folder, Metadata metadata, const CameraBodies& bodies);

    // The capture date, else a date value under the metadata key `date`, else none.
    std::optional<Instant> effectiveDate() const;

    bool operator==(const RenameSubject& other) const;

private:
    FileName name_;
    std::string folder_;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::RenameSubject> {
    std::size_t operator()(const varnelt::RenameSubject& subject) const noexcept;
};
