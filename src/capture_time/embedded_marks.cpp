/*
 * Reads and writes stars, colour, flag and orientation inside the photo itself, through its XMP
 * packet and its orientation tag. The writing functions pair a transform built on markedPacket()
 * with a check built on verifyMarks() and give both to EmbeddedState::rewrite() or rewriteAll().
 * There readyRewrite() builds the new content in memory, SafeReplace puts it in place, and
 * verifying() supplies the checks of the result. Questions that only read go through
 * withHeadOrWhole(), which tries the head first and takes the whole file only for a large TIFF.
 * writer() offers the lot as one table of functions.
 */
#include "capture_time/embedded_marks.hpp"

#include <algorithm>

#include "capture_time/xmp_helpers.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/exif_block.hpp"
#include "photo_file/file_head.hpp"
#include "photo_file/head_write.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/byte_span.hpp"
#include "platform/integer_text.hpp"
#include "platform/thumbnail_fingerprint.hpp"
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

// The span only points at the characters, so the string must outlive it.
std::span<const std::uint8_t> bytesOfText(const std::string& text) { return bytesOf(text); }

// No packet and a packet without readable marks both count as unmarked, so the callers need not
// tell them apart.
Marks marksOf(const std::optional<std::string>& packet) {
    if (!packet) return Marks::unmarked;
    return SidecarMarks::read(bytesOfText(*packet)).value_or(Marks::unmarked);
}

// Sets the fourth value to 0 whatever the caller passed, so the marks written by markedPacket()
// and those expected by verifyMarks() are formed alike.
Marks wanted(const Marks& marks) { return Marks(marks.stars, marks.color, marks.flag, 0); }

// The head of the photo, or the whole file for a TIFF longer than the head that the head cannot
// answer for: a structure that runs past it is then read where it really is.
template <class Use>
auto withHeadOrWhole(const fs::path& photo, Use use) {
    // The callable may run twice, so a first run that throws must leave nothing behind. Its result
    // must own its data, because the bytes it was given are gone when this function returns.
    auto head = FileHead::load(photo, FileHead::kDefaultLimit);
    const std::span<const std::uint8_t> bytes = head.data;
    const bool largeTIFF = bytes.size() > static_cast<std::size_t>(FileHead::kDefaultLimit) &&
                           sniffPhotoFormat(bytes) == PhotoFormat::tiff;
    // For every other photo there is no second attempt: an error from the callable goes straight
    // to the caller.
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
    // On the second pass, with the whole file, the same refusal is final and reaches the caller of
    // withHeadOrWhole() as unsupportedFormat.
    if (bytes.size() > static_cast<std::size_t>(FileHead::kDefaultLimit) &&
        sniffPhotoFormat(bytes) == PhotoFormat::tiff &&
        EmbeddedState::writability(bytes, photo) == EmbeddedState::Writability::notInPlace)
        throw PhotoFileError::unsupportedFormat();
}

// A PhotoFileError is taken as the answer "not in place". Other exceptions pass through, which
// lets canWrite() tell a photo that cannot be written from one it could not examine.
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
    // A photo that cannot be rewritten is not read either, even if it holds a packet.
    if (writability(bytes, photo) == Writability::notInPlace) throw PhotoFileError::unsupportedFormat();
    State state;
    state.packet = embeddedXMP(bytes);
    // Marks, clock mark and camera orientation come from the packet and are filled in only when
    // there is one; the orientation is asked of the bytes in either case.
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

// Here a failure to examine the photo counts as no, where canWrite() reports it as an absent
// answer.
bool writesInside(const fs::path& photo) {
    try {
        return writabilityOf(photo) != Writability::notInPlace;
    } catch (const std::exception&) { return false; }
}

// A missing value, one that is no number and one outside 1 to 8 all come out absent: " 6 " gives
// 6, "9" gives nothing. markedPacket() then treats the orientation as not stored yet.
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

// An absent result does not tell a photo that could not be read from one that has no such value
// stored.
std::optional<int> fileCameraOrientation(const fs::path& photo) {
    try {
        const auto state = read(photo);
        return state.cameraOrientation;
    } catch (const std::exception&) { return std::nullopt; }
}

namespace {

// A rewrite made ready in memory: what was read of the photo, the new head (or whole file, or a
// TIFF's canvas) and what the verification compares the new file with.
struct ReadyRewrite {
    HeadWrite::Original read;
    std::vector<std::uint8_t> bytes;  // the new head or whole file; unused for a TIFF
    // Taken from the old bytes, and only when the photo is not a TIFF; a TIFF uses planned.
    ImageData imageData;
    // The picture before the rewrite, recorded only when the photo gets its first packet.
    std::optional<std::string> thumbnail;
    // For a TIFF only, drawn up from the old data and the ranges that will be overwritten.
    std::optional<EmbeddedIPTC::PlannedCheck> planned;

    // Whichever buffer holds the new content, so that the orientation is read and set the same way
    // for all formats.
    std::span<std::uint8_t> written() { return read.tiff ? read.canvas : std::span<std::uint8_t>(bytes); }
    SafeReplace::NewFile newFile() const { return read.newFile(bytes); }
};

// The photo as it will be written: its packet transformed and its orientation set, built on
// what was read of it. Absent when no byte would change; every refusal is thrown here.
std::optional<ReadyRewrite> readyRewrite(const fs::path& photo, std::optional<int> orientation,
                                         const PacketTransform& transform) {
    ReadyRewrite file{HeadWrite::read(photo), {}, {}, {}, {}};
    auto& read = file.read;
    const std::span<const std::uint8_t> old = read.bytesRead();
    // Both errors end as Unwritable::format in refusal(); a HEIF merely gets a message that says
    // why.
    if (writability(old, photo) == Writability::notInPlace) {
        if (sniffPhotoFormat(old) == PhotoFormat::heif) throw PhotoFileError::unsafe("XMP nei HEIF non ancora sicuro");
        throw PhotoFileError::unsupportedFormat();
    }
    const auto packet = embeddedXMP(old);
    const auto newPacket = transform(packet);
    // An absent result from the transform leaves the packet alone and does not remove it. The same
    // text again is not placed either, so then only the orientation can change the file.
    const bool placing = newPacket && newPacket != packet;
    bool firstPacket = false;
    if (read.tiff) {
        // Without a new packet the edit stays as it was made, yet it is still applied: the canvas
        // is needed for setting the orientation.
        TIFFStructure::Edit edit;
        if (placing) edit = TIFFStructure::xmpEdit(old, bytesOfText(*newPacket));
        const auto length = static_cast<std::int64_t>(old.size());
        edit.applyTo(read.makeCanvas(edit.newLength(length)), length);
        firstPacket = edit.ifd0HadNoXMP;
    } else if (placing) {
        auto placed = placeXMP(old, *newPacket);
        file.bytes = std::move(placed.bytes);
        firstPacket = placed.ifd0HadNoXMP;
    } else {
        // A copy, so that the orientation can be changed in it while old remains for the
        // comparison below.
        file.bytes.assign(old.begin(), old.end());
    }
    // This must follow the packet, because only now does the buffer that will be written exist. A
    // value that is already right is not written again.
    if (orientation && orientationOf(file.written()) != orientation)
        setOrientation(static_cast<std::uint32_t>(*orientation), file.written());
    // Leaves before the image data and thumbnails are gathered, which only a real rewrite needs.
    if (read.tiff ? read.canvasUnchanged() : std::ranges::equal(file.bytes, old)) return std::nullopt;
    read.changes();
    // The image is recorded from the old data here, because verifying() is handed only the new
    // file's bytes.
    if (read.tiff) EmbeddedIPTC::planImageData(file.planned.emplace(), read.tiff->read.data, read.overwrites);
    else file.imageData = imageData(old);
    if (firstPacket) {
        // A TIFF's first packet is only kept when the rendered image can be compared after it.
        file.thumbnail = read.tiff ? thumbnailFingerprint(read.originalTIFF()) : thumbnailPixels(old);
        // Without a picture from before there would be nothing to compare afterwards, so the photo
        // is refused rather than written unchecked.
        if (!file.thumbnail) throw PhotoFileError::unsafe("la foto senza XMP non si può verificare con ImageIO");
        if (read.tiff) file.planned->thumbnail = thumbnailFingerprint(read.newTIFF());
    }
    return file;
}

// The checks of the new file, in order: its image, the caller's packet check, the orientation.
// A TIFF's are made on its canvas, which the byte comparison shows to be the file where they look.
SafeReplace::VerifyOperation verifying(ReadyRewrite& file, std::optional<int> orientation,
                                       const SafeReplace::PacketCheck& check) {
    // The lambda holds file and check by reference: both must stay where they are until the
    // replacement has finished.
    return [&file, orientation, &check](std::span<const std::uint8_t> head) {
        const std::span<const std::uint8_t> reread = file.read.tiff ? file.read.canvas : head;
        EmbeddedIPTC::verifyImage(file.planned, file.imageData, file.thumbnail, reread);
        check(embeddedXMP(reread));
        if (orientation) {
            const auto now = readOrientation(reread);
            // Only a value that differs fails; a file that gives no orientation passes.
            if (now && static_cast<int>(*now) != *orientation)
                throw PhotoFileError::verificationFailed("orientamento riletto diverso");
        }
    };
}

}  // namespace

void rewrite(const fs::path& photo, std::optional<int> orientation, const PacketTransform& transform,
             const SafeReplace::PacketCheck& check) {
    // The refusals of readyRewrite() are thrown before replace() is called, so they leave the
    // photo as it was. An absent result means that no byte would change.
    auto file = readyRewrite(photo, orientation, transform);
    if (!file) return;
    SafeReplace::replace(photo, file->newFile(), false, SafeReplace::swapFiles, SafeReplace::moveFile,
                         verifying(*file, orientation, check), file->read.identity);
}

// One outcome for each job, in the order of the jobs. A job that fails while being prepared keeps
// its error and does not hold up the others.
std::vector<RewriteOutcome> rewriteAll(const std::vector<RewriteJob>& jobs) {
    std::vector<RewriteOutcome> outcomes(jobs.size());
    // Sized once and never resized, because the checks made by verifying() refer to its elements.
    std::vector<std::optional<ReadyRewrite>> files(jobs.size());
    std::vector<SafeReplace::BatchItem> items;
    std::vector<std::size_t> itemOf;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& job = jobs[i];
        try {
            files[i] = readyRewrite(job.photo, job.orientation, job.transform);
        } catch (...) {
            outcomes[i].error = std::current_exception();
            continue;
        }
        // Nothing to change: the outcome carries no error and is not set as rewritten.
        if (!files[i]) continue;
        items.push_back({job.photo, files[i]->newFile(), verifying(*files[i], job.orientation, job.check),
                         files[i]->read.identity});
        // Only jobs with something to write become items, so the two lists drift apart. If the
        // second of three jobs changes nothing, itemOf is {0, 2} and the second result belongs to
        // the third job.
        itemOf.push_back(i);
    }
    const auto replaced = SafeReplace::replaceAll(items);
    for (std::size_t k = 0; k < items.size(); ++k) {
        outcomes[itemOf[k]].error = replaced[k];
        // A null exception pointer stands for success.
        outcomes[itemOf[k]].rewritten = !replaced[k];
    }
    return outcomes;
}

}  // namespace EmbeddedState

namespace EmbeddedMarks {

// Works in two steps, the marks first and then the orientation on the text that results. When
// neither has anything to change, the packet comes back as it was.
std::optional<std::string> markedPacket(const std::optional<std::string>& packet, const Marks& marks,
                                        const LabelProfile& profile, Instant date, std::optional<int> orientation,
                                        std::optional<int> cameraFallback) {
    const Marks current = marksOf(packet);
    const bool hadRating = packet && SidecarMarks::hasRating(bytesOfText(*packet));
    const Marks target = wanted(marks);
    std::optional<std::string> text = packet;
    // Marks that already agree are not written again, so they alone never change the packet's
    // text.
    if (!target.isSame(current)) {
        auto patched = SidecarPatch::setMarks(target, MarkFields::rating, profile, date, packet, hadRating);
        if (!patched) throw PhotoFileError::malformed("XMP senza rdf:Description");
        auto by =
            settingXMPValue("varnelt:MarksBy", std::string(marksBy), std::string(ClockMark::namespaceURI), *patched);
        // If the extra property cannot be set, the patched marks are kept without it.
        text = by ? std::move(by) : std::move(patched);
    }
    if (orientation) {
        auto turned = SidecarPatch::setOrientation(*orientation, date, text);
        // The marks are still returned when the packet cannot take the orientation; readyRewrite()
        // sets the photo's own tag separately.
        if (!turned) return text;
        // A stored value wins, then what the photo had before, then 1. Take a photo at 6 with
        // nothing stored: turned to 3, it stores 6; turned on to 8, it keeps that 6; turned back
        // to 6, it matches the camera again and the property is removed.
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

// The comparison is of marks and not of texts. An absent packet therefore passes when the marks
// wanted are those of an unmarked photo.
void verifyMarks(const std::optional<std::string>& reread, const Marks& marks) {
    if (!marksOf(reread).isSame(wanted(marks))) throw PhotoFileError::verificationFailed("segni riletti diversi");
}

namespace {

std::optional<int> fileOrientation(const fs::path& photo) { return orientationOf(SafeReplace::readPhoto(photo).bytes); }

}  // namespace

void write(const Marks& marks, const LabelProfile& profile, std::optional<int> orientation, Instant date,
           const fs::path& photo) {
    // Read before the rewrite, while the photo still has its old orientation, which markedPacket()
    // may store as the camera's. Without an orientation to write, this extra reading of the photo
    // is spared.
    const std::optional<int> fallback = orientation ? fileOrientation(photo) : std::nullopt;
    EmbeddedState::rewrite(
        photo, orientation,
        [&](const std::optional<std::string>& packet) {
            return markedPacket(packet, marks, profile, date, orientation, fallback);
        },
        [&](const std::optional<std::string>& reread) { verifyMarks(reread, marks); });
}

// False is a definite no; an absent answer means that the photo could not be examined.
std::optional<bool> canWrite(const fs::path& photo) {
    try {
        return writabilityOf(photo) != EmbeddedState::Writability::notInPlace;
    } catch (const std::exception&) { return std::nullopt; }
}

namespace {

// The rewrite that writes the selected parts and the orientation, or absent when the photo
// already holds them.
std::optional<EmbeddedState::RewriteJob> selectedJob(const fs::path& photo, const std::optional<Marks>& marks,
                                                     MarkFields fields, std::optional<int> orientation,
                                                     const LabelProfile& profile) {
    const auto state = EmbeddedState::read(photo);
    const Marks current = state.marks.value_or(Marks::unmarked);
    // Starts from what the photo holds, so a part that is not selected survives. A photo with
    // three stars and a colour, given five stars and another colour with only stars selected, ends
    // with five stars and its old colour.
    Marks target = current;
    if (marks) {
        if (fields.contains(MarkFields::stars)) target.stars = marks->stars;
        if (fields.contains(MarkFields::color)) target.color = marks->color;
        if (fields.contains(MarkFields::flag)) target.flag = marks->flag;
    }
    // An orientation the photo already has is dropped from the job, and if the marks agree too
    // there is no job at all.
    const std::optional<int> toWrite = orientation && state.orientation != orientation ? orientation : std::nullopt;
    if (!toWrite && target.isSame(current)) return std::nullopt;
    const Instant date = std::chrono::system_clock::now();
    // The orientation the head just gave, as the rewrite will find it.
    const std::optional<int> fallback = toWrite ? state.orientation : std::nullopt;
    // The job runs after this function has returned, so its lambdas copy what they need. The
    // profile alone is held by reference and must outlive the job.
    return EmbeddedState::RewriteJob{
        photo, toWrite,
        [=, &profile](const std::optional<std::string>& packet) {
            return markedPacket(packet, target, profile, date, toWrite, fallback);
        },
        [target](const std::optional<std::string>& reread) { verifyMarks(reread, target); }};
}

}  // namespace

// False means that there was nothing to do; a failure is thrown and not returned.
bool writeSelected(const fs::path& photo, const std::optional<Marks>& marks, MarkFields fields,
                   std::optional<int> orientation, const LabelProfile& profile) {
    auto job = selectedJob(photo, marks, fields, orientation, profile);
    if (!job) return false;
    EmbeddedState::rewrite(job->photo, job->orientation, job->transform, job->check);
    return true;
}

std::vector<EmbeddedFileWriter::Outcome> writeSelectedAll(const std::vector<EmbeddedFileWriter::Request>& photos,
                                                          const LabelProfile& profile) {
    std::vector<EmbeddedFileWriter::Outcome> outcomes(photos.size());
    std::vector<EmbeddedState::RewriteJob> jobs;
    std::vector<std::size_t> jobOf;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const auto& p = photos[i];
        try {
            auto job = selectedJob(p.photo, p.marks, p.fields, p.orientation, profile);
            // A photo that already holds what is asked keeps an outcome without an error.
            if (!job) continue;
            jobs.push_back(std::move(*job));
            jobOf.push_back(i);
        } catch (...) { outcomes[i].error = std::current_exception(); }
    }
    // By now the state of every photo in the list has been read; no file is replaced before this
    // call. jobOf leads each result back to its request.
    const auto rewritten = EmbeddedState::rewriteAll(jobs);
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        // A photo whose bytes turned out the same counts as rewritten, as writeSelected has it.
        outcomes[jobOf[k]].rewritten = !rewritten[k].error;
        outcomes[jobOf[k]].error = rewritten[k].error;
    }
    return outcomes;
}

// Sorts the error of a failed write into "this format cannot be written" or "this file cannot". It
// is absent when the error does not speak of an unwritable photo. The pointer must not be null,
// since it is rethrown to learn its type.
std::optional<Unwritable> refusal(const fs::path& photo, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const PhotoFileError& e) {
        if (e.kind() == PhotoFileError::Case::unsupportedFormat) return Unwritable::format;
        // Only these two kinds need a look at the photo to tell whether the format or the file is
        // to blame.
        if (e.kind() != PhotoFileError::Case::malformed && e.kind() != PhotoFileError::Case::unsafe)
            return std::nullopt;
    } catch (...) { return std::nullopt; }
    try {
        const auto writability = writabilityOf(photo);
        return withHeadOrWhole(photo, [&](std::span<const std::uint8_t> bytes) -> std::optional<Unwritable> {
            const auto format = sniffPhotoFormat(bytes);
            // JPEG can be written in general, so the trouble lies in this one file. A TIFF is
            // judged the same way unless it is not writable in place or is a bare DNG.
            if (format == PhotoFormat::jpeg) return Unwritable::file;
            if (format != PhotoFormat::tiff) return Unwritable::format;
            if (writability == EmbeddedState::Writability::notInPlace) return Unwritable::format;
            return EmbeddedState::isBareDNG(bytes) ? Unwritable::format : Unwritable::file;
        });
    } catch (const std::exception&) { return Unwritable::file; }
}

// Gives up only when the photo itself cannot be read; a missing modification time still leaves a
// usable result.
std::optional<EmbeddedRead> readState(const fs::path& photo) {
    EmbeddedState::State state;
    try {
        state = EmbeddedState::read(photo);
    } catch (const std::exception&) { return std::nullopt; }
    Instant modified{};  // the distant past when the attributes cannot be had
    std::error_code error;
    const auto time = fs::last_write_time(photo, error);
    // File times run on a clock of their own, whose starting point may differ, so they are
    // converted to system time first.
    if (!error) modified = std::chrono::time_point_cast<Instant::duration>(std::chrono::file_clock::to_sys(time));
    const std::string packet = state.packet.value_or("");
    // Without a packet the stamp is made from no bytes and the file's time, so such a photo has a
    // stamp too.
    return EmbeddedRead{state.marks, SidecarStamp::ofBytes(bytesOfText(packet), modified)};
}

// Built on the first call and kept until the program ends, so the reference may be held. The
// functions must stand in the order of the members of EmbeddedFileWriter.
const EmbeddedFileWriter& writer() {
    static const EmbeddedFileWriter route{
        canWrite, writeSelected, refusal, readState, [](const fs::path&) { return false; }, writeSelectedAll};
    return route;
}

}  // namespace EmbeddedMarks

}  // namespace varnelt
