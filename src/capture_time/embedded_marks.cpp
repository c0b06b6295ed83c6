#include "capture_time/embedded_marks.hpp"

#include <algorithm>

#include "capture_time/xmp_helpers.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/exif_block.hpp"
#include "photo_file/file_head.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "platform/byte_span.hpp"
#include "platform/integer_text.hpp"
#include "sidecar/sidecar_marks.hpp"
#include "vocabulary/file_identity.hpp"

namespace varnelt {

namespace fs = std::filesystem;

namespace {

std::optional<int> orientationOf(std::span<const std::uint8_t> bytes) {
    const auto value = readOrientation(bytes);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

std::span<const std::uint8_t> bytesOfText(const std::string& text) { return bytesOf(text); }

Marks marksOf(const std::optional<std::string>& packet) {
    if (!packet) return Marks::unmarked;
    return SidecarMarks::read(bytesOfText(*packet)).value_or(Marks::unmarked);
}

Marks wanted(const Marks& marks) { return Marks(marks.stars, marks.color, marks.flag, 0); }

// The head of the photo, or the whole file for a TIFF longer than the head that the head cannot
// answer for: a structure that runs past it is then read where it really is.
template <class Use>
auto withHeadOrWhole(const fs::path& photo, Use use) {
    auto head = FileHead::load(photo, FileHead::kDefaultLimit);
    const std::span<const std::uint8_t> bytes = head.data;
    const bool largeTIFF = bytes.size() > static_cast<std::size_t>(FileHead::kDefaultLimit) &&
                           sniffPhotoFormat(bytes) == PhotoFormat::tiff;
    if (!largeTIFF) return use(bytes);
    try {
        return use(bytes);
    } catch (const PhotoFileError&) {
        const auto whole = SafeReplace::readPhoto(photo).bytes;
        return use(std::span<const std::uint8_t>(whole));
    }
}

// Refuses a large TIFF that the head calls unwritable, so that withHeadOrWhole asks the whole file.
void refuseUnwritableLargeTIFF(std::span<const std::uint8_t> bytes, const fs::path& photo) {
    if (bytes.size() > static_cast<std::size_t>(FileHead::kDefaultLimit) &&
        sniffPhotoFormat(bytes) == PhotoFormat::tiff &&
        EmbeddedState::writability(bytes, photo) == EmbeddedState::Writability::notInPlace)
        throw PhotoFileError::unsupportedFormat();
}

EmbeddedState::Writability writabilityOf(const fs::path& photo) {
    try {
        return withHeadOrWhole(photo, [&](std::span<const std::uint8_t> bytes) {
            refuseUnwritableLargeTIFF(bytes, photo);
            return EmbeddedState::writability(bytes, photo);
        });
    } catch (const PhotoFileError&) { return EmbeddedState::Writability::notInPlace; }
}

}  // namespace

namespace EmbeddedState {

State readBytes(std::span<const std::uint8_t> bytes, const fs::path& photo) {
    if (writability(bytes, photo) == Writability::notInPlace) throw PhotoFileError::unsupportedFormat();
    State state;
    state.packet = embeddedXMP(bytes);
    if (state.packet) state.marks = SidecarMarks::read(bytesOfText(*state.packet));
    state.orientation = orientationOf(bytes);
    if (state.packet) {
        state.clockMark = ClockMark::read(*state.packet);
        state.cameraOrientation = storedCameraOrientation(*state.packet);
    }
    return state;
}

State read(const fs::path& photo) {
    return withHeadOrWhole(photo, [&](std::span<const std::uint8_t> bytes) {
        refuseUnwritableLargeTIFF(bytes, photo);
        return readBytes(bytes, photo);
    });
}

bool writesInside(const fs::path& photo) {
    try {
        return writabilityOf(photo) != Writability::notInPlace;
    } catch (const std::exception&) { return false; }
}

std::optional<int> storedCameraOrientation(std::string_view packet) {
    const auto value = xmpValue("varnelt:CameraOrientation", packet);
    if (!value) return std::nullopt;
    std::string_view text = *value;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const auto number = parseInteger(text);
    if (!number || *number < 1 || *number > 8) return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<int> fileCameraOrientation(const fs::path& photo) {
    try {
        const auto state = read(photo);
        return state.cameraOrientation;
    } catch (const std::exception&) { return std::nullopt; }
}

void rewrite(const fs::path& photo, std::optional<int> orientation, const PacketTransform& transform,
             const SafeReplace::PacketCheck& check) {
    const auto file = SafeReplace::readPhoto(photo);
    const std::span<const std::uint8_t> old(file.bytes);
    if (writability(old, photo) == Writability::notInPlace) {
        if (sniffPhotoFormat(old) == PhotoFormat::heif) throw PhotoFileError::unsafe("XMP nei HEIF non ancora sicuro");
        throw PhotoFileError::unsupportedFormat();
    }
    const auto packet = embeddedXMP(old);
    const auto newPacket = transform(packet);
    std::vector<std::uint8_t> bytes = file.bytes;
    bool firstPacket = false;
    if (newPacket && newPacket != packet) {
        auto placed = placeXMP(old, *newPacket);
        bytes = std::move(placed.bytes);
        firstPacket = placed.ifd0HadNoXMP;
    }
    if (orientation && orientationOf(bytes) != orientation)
        bytes = writeOrientation(static_cast<std::uint32_t>(*orientation), bytes);
    if (bytes == file.bytes) return;
    const auto image = imageData(old);
    std::optional<std::string> thumbnail;
    if (firstPacket) {
        // A TIFF's first packet is only kept when the rendered image can be compared after it.
        thumbnail = thumbnailPixels(old);
        if (!thumbnail) throw PhotoFileError::unsafe("la foto senza XMP non si può verificare con ImageIO");
    }
    SafeReplace::replaceChecked(photo, bytes, image, thumbnail, check,
                                orientation ? std::optional<std::uint32_t>(*orientation) : std::nullopt, file.identity);
}

}  // namespace EmbeddedState

namespace EmbeddedMarks {

std::optional<std::string> markedPacket(const std::optional<std::string>& packet, const Marks& marks,
                                        const LabelProfile& profile, Instant date, std::optional<int> orientation,
                                        std::optional<int> cameraFallback) {
    const Marks current = marksOf(packet);
    const bool hadRating = packet && SidecarMarks::hasRating(bytesOfText(*packet));
    const Marks target = wanted(marks);
    std::optional<std::string> text = packet;
    if (!target.isSame(current)) {
        auto patched = SidecarPatch::setMarks(target, MarkFields::rating, profile, date, packet, hadRating);
        if (!patched) throw PhotoFileError::malformed("XMP senza rdf:Description");
        auto by =
            settingXMPValue("varnelt:MarksBy", std::string(marksBy), std::string(ClockMark::namespaceURI), *patched);
        text = by ? std::move(by) : std::move(patched);
    }
    if (orientation) {
        auto turned = SidecarPatch::setOrientation(*orientation, date, text);
        if (!turned) return text;
        const int camera = EmbeddedState::storedCameraOrientation(*turned).value_or(cameraFallback.value_or(1));
        if (*orientation == camera) {
            auto removed = settingXMPValue("varnelt:CameraOrientation", std::nullopt, std::nullopt, *turned);
            text = droppingUnusedPrefix(ClockMark::prefix, removed ? *removed : *turned);
        } else if (!EmbeddedState::storedCameraOrientation(*turned)) {
            auto stored = settingXMPValue("varnelt:CameraOrientation", std::to_string(camera),
                                          std::string(ClockMark::namespaceURI), *turned);
            text = stored ? std::move(stored) : std::move(turned);
        } else {
            text = std::move(turned);
        }
    }
    return text;
}

void verifyMarks(const std::optional<std::string>& reread, const Marks& marks) {
    if (!marksOf(reread).isSame(wanted(marks))) throw PhotoFileError::verificationFailed("segni riletti diversi");
}

namespace {

std::optional<int> fileOrientation(const fs::path& photo) { return orientationOf(SafeReplace::readPhoto(photo).bytes); }

}  // namespace

void write(const Marks& marks, const LabelProfile& profile, std::optional<int> orientation, Instant date,
           const fs::path& photo) {
    const std::optional<int> fallback = orientation ? fileOrientation(photo) : std::nullopt;
    EmbeddedState::rewrite(
        photo, orientation,
        [&](const std::optional<std::string>& packet) {
            return markedPacket(packet, marks, profile, date, orientation, fallback);
        },
        [&](const std::optional<std::string>& reread) { verifyMarks(reread, marks); });
}

std::optional<bool> canWrite(const fs::path& photo) {
    try {
        return writabilityOf(photo) != EmbeddedState::Writability::notInPlace;
    } catch (const std::exception&) { return std::nullopt; }
}

bool writeSelected(const fs::path& photo, const std::optional<Marks>& marks, MarkFields fields,
                   std::optional<int> orientation, const LabelProfile& profile) {
    const auto state = EmbeddedState::read(photo);
    const Marks current = state.marks.value_or(Marks::unmarked);
    Marks target = current;
    if (marks) {
        if (fields.contains(MarkFields::stars)) target.stars = marks->stars;
        if (fields.contains(MarkFields::color)) target.color = marks->color;
        if (fields.contains(MarkFields::flag)) target.flag = marks->flag;
    }
    const std::optional<int> toWrite = orientation && state.orientation != orientation ? orientation : std::nullopt;
    if (!toWrite && target.isSame(current)) return false;
    const Instant date = std::chrono::system_clock::now();
    const std::optional<int> fallback = toWrite ? fileOrientation(photo) : std::nullopt;
    EmbeddedState::rewrite(
        photo, toWrite,
        [&](const std::optional<std::string>& packet) {
            return markedPacket(packet, target, profile, date, toWrite, fallback);
        },
        [&](const std::optional<std::string>& reread) { verifyMarks(reread, target); });
    return true;
}

std::optional<Unwritable> refusal(const fs::path& photo, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const PhotoFileError& e) {
        if (e.kind() == PhotoFileError::Case::unsupportedFormat) return Unwritable::format;
        if (e.kind() != PhotoFileError::Case::malformed && e.kind() != PhotoFileError::Case::unsafe)
            return std::nullopt;
    } catch (...) { return std::nullopt; }
    try {
        const auto writability = writabilityOf(photo);
        return withHeadOrWhole(photo, [&](std::span<const std::uint8_t> bytes) -> std::optional<Unwritable> {
            const auto format = sniffPhotoFormat(bytes);
            if (format == PhotoFormat::jpeg) return Unwritable::file;
            if (format != PhotoFormat::tiff) return Unwritable::format;
            if (writability == EmbeddedState::Writability::notInPlace) return Unwritable::format;
            return EmbeddedState::isBareDNG(bytes) ? Unwritable::format : Unwritable::file;
        });
    } catch (const std::exception&) { return Unwritable::file; }
}

std::optional<EmbeddedRead> readState(const fs::path& photo) {
    EmbeddedState::State state;
    try {
        state = EmbeddedState::read(photo);
    } catch (const std::exception&) { return std::nullopt; }
    Instant modified{};  // the distant past when the attributes cannot be had
    std::error_code error;
    const auto time = fs::last_write_time(photo, error);
    if (!error) modified = std::chrono::time_point_cast<Instant::duration>(std::chrono::file_clock::to_sys(time));
    const std::string packet = state.packet.value_or("");
    return EmbeddedRead{state.marks, SidecarStamp::ofBytes(bytesOfText(packet), modified)};
}

const EmbeddedFileWriter& writer() {
    static const EmbeddedFileWriter route{canWrite, writeSelected, refusal, readState,
                                          [](const fs::path&) { return false; }};
    return route;
}

}  // namespace EmbeddedMarks

}  // namespace varnelt
