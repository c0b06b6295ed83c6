#pragma once
// What a JPEG, TIFF or DNG carries inside (cull marks, orientation, clock mark, packet, the
// camera's own orientation), the verified rewrite of its packet that the marks writes and the
// clock writes share, and the route through which the sidecar write queue writes marks into
// photo files that take no sidecar.
//
// Callers hold the photo's cross-application lock around every write.
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture_time/clock_mark.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/dates.hpp"
#include "sidecar/label_profile.hpp"
#include "sidecar/writer/records.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt {

namespace EmbeddedState {

struct State {
    std::optional<Marks> marks;
    std::optional<int> orientation;
    std::optional<ClockMark> clockMark;
    std::optional<std::string> packet;
    std::optional<int> cameraOrientation;
    bool operator==(const State&) const = default;
};

// The state of a photo from its first 512 KiB (a TIFF the head cannot answer for is read whole).
// Throws unsupportedFormat for a photo whose metadata cannot go inside, and the read and parse
// errors.
State read(const std::filesystem::path& photo);
// The same over bytes already read (a head or the whole file).
State readBytes(std::span<const std::uint8_t> bytes, const std::filesystem::path& photo);

bool writesInside(const std::filesystem::path& photo);
// "varnelt:CameraOrientation" when it is an integer from 1 to 8.
std::optional<int> storedCameraOrientation(std::string_view packet);
std::optional<int> fileCameraOrientation(const std::filesystem::path& photo);

// Receives the packet (absent: none) and gives the new one (absent or equal: leave it).
using PacketTransform = std::function<std::optional<std::string>(const std::optional<std::string>& packet)>;

// Reads the photo's head (a TIFF's directories and values, or the whole file for other formats),
// places the transformed packet and the orientation there, and when any byte changed replaces
// the file, copying the rest from the original, with the checks of
// SafeReplace::replaceChecked (image data, the thumbnail when a TIFF got its first packet, the
// caller's packet check, the orientation). unsafe("XMP nei HEIF non ancora sicuro") for HEIF,
// unsupportedFormat for the other formats that take no packet; a failure leaves the previous
// file in place.
void rewrite(const std::filesystem::path& photo, std::optional<int> orientation, const PacketTransform& transform,
             const SafeReplace::PacketCheck& check);

// The same rewrite of many photos through the safe replacement's group form: every temporary
// written and synced, then each exchanged, each folder synced once, each verified. One outcome
// per job, in order: rewritten (false when no byte would change), or the error rewrite() would
// throw.
struct RewriteJob {
    std::filesystem::path photo;
    std::optional<int> orientation;
    PacketTransform transform;
    SafeReplace::PacketCheck check;
};
struct RewriteOutcome {
    bool rewritten = false;
    std::exception_ptr error;
};
std::vector<RewriteOutcome> rewriteAll(const std::vector<RewriteJob>& jobs);

}  // namespace EmbeddedState

namespace EmbeddedMarks {

inline constexpr std::string_view marksBy = "Varnelt Selects";

// The packet with the marks (stars clamped, rotation ignored) and the orientation set.
std::optional<std::string> markedPacket(const std::optional<std::string>& packet, const Marks& marks,
                                        const LabelProfile& profile, Instant date, std::optional<int> orientation,
                                        std::optional<int> cameraFallback);
// verificationFailed("segni riletti diversi") when the re-read packet holds other marks.
void verifyMarks(const std::optional<std::string>& reread, const Marks& marks);

void write(const Marks& marks, const LabelProfile& profile, std::optional<int> orientation, Instant date,
           const std::filesystem::path& photo);

std::optional<bool> canWrite(const std::filesystem::path& photo);
// True when the file was rewritten, false when it already held the marks and orientation.
bool writeSelected(const std::filesystem::path& photo, const std::optional<Marks>& marks, MarkFields fields,
                   std::optional<int> orientation, const LabelProfile& profile);
// writeSelected for many photos, replaced together (EmbeddedState::rewriteAll); one outcome each.
std::vector<EmbeddedFileWriter::Outcome> writeSelectedAll(const std::vector<EmbeddedFileWriter::Request>& photos,
                                                          const LabelProfile& profile);
std::optional<Unwritable> refusal(const std::filesystem::path& photo, std::exception_ptr error);
std::optional<EmbeddedRead> readState(const std::filesystem::path& photo);

// The route for the sidecar write queue.
const EmbeddedFileWriter& writer();

}  // namespace EmbeddedMarks

}  // namespace varnelt
