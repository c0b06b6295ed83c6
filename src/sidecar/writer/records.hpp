#pragma once
// What the sidecar write queue reports to its owner, and the owner's route for writing marks
// into photo files that take no sidecar.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dates.hpp"
#include "sidecar/label_profile.hpp"
#include "vocabulary/file_identity.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt {

// Why a photo cannot be written.
enum class Unwritable : std::uint8_t { format, file, iptc };

// What the route read from a photo file.
struct EmbeddedRead {
    std::optional<Marks> marks;
    SidecarStamp stamp;

    bool operator==(const EmbeddedRead&) const = default;
};

// The owner's route for photo files without a sidecar. Each function is called on the queue's
// executor and must not wait for the queue.
struct EmbeddedFileWriter {
    using Path = std::filesystem::path;

    // Whether the format takes marks in place; absent when that cannot be told now.
    std::function<std::optional<bool>(const Path& photo)> canWrite;
    // Writes the selected parts and the orientation; true when the file was rewritten, false
    // when it already held them. Throws on failure.
    std::function<bool(const Path& photo, const std::optional<Marks>& marks, MarkFields fields,
                       std::optional<int> orientation, const LabelProfile& profile)>
        write;
    // Whether an error of write means the photo can never be written, and why.
    std::function<std::optional<Unwritable>(const Path& photo, std::exception_ptr error)> refusal;
    std::function<std::optional<EmbeddedRead>(const Path& photo)> read;
    // True for photos the queue must leave alone.
    std::function<bool(const Path& photo)> skip;

    // Optional: the write of many photos at once, each as `write` does it, replaced together
    // (one sync per folder, not one per photo). The queue holds every photo's lock around it.
    // One outcome per photo, in order: whether the file was rewritten, or why it failed.
    struct Request {
        Path photo;
        std::optional<Marks> marks;
        MarkFields fields;
        std::optional<int> orientation;
    };
    struct Outcome {
        bool rewritten = false;
        std::exception_ptr error;
    };
    std::function<std::vector<Outcome>(const std::vector<Request>& photos, const LabelProfile& profile)> writeAll;
};

namespace SidecarWriter {

struct Failure {
    std::filesystem::path photo;
    std::string message;

    bool operator==(const Failure&) const = default;
};

struct Written {
    std::filesystem::path photo;
    SidecarStamp stamp;           // the sidecar (or photo file) as written
    std::optional<Instant> upTo;  // the `since` of the change that was written

    bool operator==(const Written&) const = default;
};

}  // namespace SidecarWriter

}  // namespace varnelt
