#pragma once
// The credit write into a JPEG, TIFF or DNG itself, and its undo. One write touches the XMP
// packet, EXIF Artist and Copyright (overwritten in place) and a JPEG's IIM block, never an
// image byte. The caller journals what is about to change (willReplace) before the file is
// replaced; the safe replacement then re-reads the new file and runs the verification here
// before keeping it, and puts the original back on any failure.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "photo_file/bytes.hpp"
#include "photo_file/embedded_snapshot.hpp"
#include "photo_file/iim_block.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/dates.hpp"
#include "sidecar/iptc_patch.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt::EmbeddedState {

enum class Writability : std::uint8_t { inPlaceJPEG, inPlaceTIFF, notInPlace };
std::string_view toText(Writability writability);

// JPEG by content; a classic TIFF when it carries the DNG version tag or is named .tif/.tiff.
// TIFF-based RAW files (NEF, CR2...) get sidecars instead.
Writability writability(std::span<const std::uint8_t> photo, const std::filesystem::path& url);

// The image data of a JPEG (everything from the start of scan to the end) or a TIFF (strips,
// tiles and JPEG thumbnails of every directory), as views into the given bytes. Throws
// unsupportedFormat for other formats and the walkers' malformed errors.
using ImageData = std::vector<std::span<const std::uint8_t>>;
ImageData imageData(std::span<const std::uint8_t> photo);
bool sameImageData(const ImageData& a, const ImageData& b);

// The fingerprint of the rendered first image ("WxH-hash"), or absent when it cannot be had.
std::optional<std::string> thumbnailPixels(std::span<const std::uint8_t> photo);

}  // namespace varnelt::EmbeddedState

namespace varnelt::EmbeddedIPTC {

struct Written {
    EmbeddedSnapshot before;
    std::vector<EmbeddedNote> notes;
    bool operator==(const Written&) const = default;
};

struct Current {
    std::optional<std::string> packet;
    IPTCFields fields;
};

// The packet and credit values of a photo, from its head only. Throws unsupportedFormat for a
// photo that is not written in place, and the errors of the head load and the walkers.
Current read(const std::filesystem::path& photo);

// Receives the record of a write before the file is replaced; throwing stops the write.
using WillReplace = std::function<void(const Written&)>;
// Receives the photo's current values (read() would give them) from the very bytes the write
// changes, before anything is decided; throwing refuses the photo. A caller that compares them
// with the values its plan was made from needs no read of its own.
using CheckCurrent = std::function<void(const IPTCFields&)>;

// Writes the patch into the photo. Absent when no byte would change (willReplace is then not
// called). Every refusal is thrown before anything is written; a failure after willReplace
// leaves the original in place (or says where the safe replacement kept it).
std::optional<Written> write(const IPTCPatch& patch, Instant date, const std::filesystem::path& photo,
                             const WillReplace& willReplace, const CheckCurrent& checkCurrent = {});

// The same write into many photos at once, through the safe replacement's batch form (one
// folder sync per folder, not one per photo). willReplace hears of each write before any photo
// is replaced; throwing stops that photo's write only. One outcome per photo, in order: the
// record of the write (absent when no byte would change), or the error write() would throw.
struct WriteOutcome {
    std::optional<Written> written;
    std::exception_ptr error;
};
std::vector<WriteOutcome> writeAll(const IPTCPatch& patch, Instant date,
                                   const std::vector<std::filesystem::path>& photos, const WillReplace& willReplace);

// The same with a patch and a willReplace of its own for each photo. beforeReplace, when given,
// runs once after every willReplace, while the temporaries sync, and before the first photo is
// replaced (a journal synced once for the group); throwing fails every photo still to be
// replaced with that error.
struct WriteJob {
    std::filesystem::path photo;
    IPTCPatch patch;
    WillReplace willReplace;
    CheckCurrent checkCurrent = {};
};
std::vector<WriteOutcome> writeAll(const std::vector<WriteJob>& jobs, Instant date,
                                   const std::function<void()>& beforeReplace = {});

// Throws verificationFailed when the fields do not hold what the patch wrote.
void verifyPatch(const IPTCPatch& patch, const IPTCFields& fields);

// Puts the photo back as the snapshot describes, keeping what others changed since where the
// written patch is known. Returns without touching the file when nothing would change.
void restore(const EmbeddedSnapshot& snapshot, const std::optional<IPTCPatch>& written,
             const std::filesystem::path& photo);

// What was proved of a new file before it was written (see WriteCheck::planned).
struct PlannedCheck {
    std::vector<ByteRange> imageRanges;    // the original's image data
    bool imageTouched = false;             // a change falls on image data
    std::optional<std::string> thumbnail;  // the new file's rendering, when the original's was taken
};

// What the verification of a write compares against; the image data views the original bytes,
// which must outlive the context.
struct WriteCheck {
    EmbeddedState::ImageData imageData;
    std::optional<std::string> thumbnail;
    IPTCPatch patch;
    std::map<std::uint16_t, std::string> exif;
    std::vector<EmbeddedNote> notes;
    LegacyRights::IIMOutcome iim;
    // For a new file seen in part (a TIFF's directories and values; its image data stays on
    // disk): what was shown of it before it was written, which the byte comparison of the safe
    // replacement then shows the file to hold. Replaces the two checks above.
    std::optional<PlannedCheck> planned;
};
void verifyWrite(const WriteCheck& check, std::span<const std::uint8_t> reread);

// The image part of a write's check, shared with the marks rewrite. planImageData: the
// original's image data ranges (a TIFF read in part) and whether a change written over the
// original falls on them. verifyImage, in this order: verificationFailed "dati immagine diversi"
// unless the new file holds the original's image data (the planned ranges, untouched), then,
// when a thumbnail is given, unsafe "con l'XMP aggiunto ImageIO non rende più la foto uguale"
// unless the new file renders as it (the planned rendering for a TIFF read in part).
void planImageData(PlannedCheck& planned, const Bytes& original,
                   std::span<const SafeReplace::NewFile::Overwrite> overwrites);
void verifyImage(const std::optional<PlannedCheck>& planned, const EmbeddedState::ImageData& imageData,
                 const std::optional<std::string>& thumbnail, std::span<const std::uint8_t> reread);

struct RestoreCheck {
    EmbeddedState::ImageData imageData;
    // For a TIFF restored without reading it whole, as WriteCheck::planned; replaces imageData.
    std::optional<PlannedCheck> planned;
    IPTCFields expected;
    std::optional<IPTCPatch> iimInverse;  // when the IIM was merged
    EmbeddedSnapshot snapshot;
    bool iimWhole = false;  // when the snapshot's segment was put back whole
};
void verifyRestore(const RestoreCheck& check, std::span<const std::uint8_t> reread);

// The parts of write and restore that work in memory, before anything touches the disk; the
// file operations above wrap them. Absent when no byte would change. The checks come back
// without the image data (and thumbnail), which the callers take from the original bytes.
namespace detail {

// Where a TIFF's write builds its new file without copying the photo: `make(length)` gives room
// for the new file, zero-filled; the original is known only in `known` (elsewhere it reads as
// zeros and is left as it is), which is all the placement and the EXIF look at and change.
struct TIFFCanvas {
    std::span<const ByteRange> known;
    std::function<std::span<std::uint8_t>(std::int64_t length)> make;
    // For a restore: whether the whole file is still the one the write left (its digest is the
    // recorded one), which only the caller can read.
    std::function<bool(const EmbeddedSnapshot::ExactUndo&)> isWritten = {};
};

struct PreparedWrite {
    std::vector<std::uint8_t> bytes;  // the new file, when not built on a canvas
    std::span<std::uint8_t> canvas;   // the new file built on a canvas: right where known or appended
    Written written;
    WriteCheck check;
    bool ifd0HadNoXMP = false;
};
// On a canvas (TIFFs only) the digest of the written file in `written.before.exact` is left empty:
// the caller takes it from the whole new file.
std::optional<PreparedWrite> prepareWrite(const IPTCPatch& patch, Instant date, std::span<const std::uint8_t> original,
                                          const std::filesystem::path& url, const TIFFCanvas* canvas = nullptr,
                                          const CheckCurrent& checkCurrent = {});

struct PreparedRestore {
    std::vector<std::uint8_t> bytes;  // the new file, when not built on a canvas
    std::span<std::uint8_t> canvas;   // as PreparedWrite::canvas
    bool exact = false;               // on a canvas: the file is the written one, the caller puts the spans back
    RestoreCheck check;
};
std::optional<PreparedRestore> prepareRestore(const EmbeddedSnapshot& snapshot, const std::optional<IPTCPatch>& written,
                                              std::span<const std::uint8_t> original, const std::filesystem::path& url,
                                              const TIFFCanvas* canvas = nullptr);

}  // namespace detail

}  // namespace varnelt::EmbeddedIPTC
