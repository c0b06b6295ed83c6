#pragma once
// Replaces a photo file with new bytes so that at every moment either the complete old file or
// the complete new file is under the photo's name. The new bytes go to a synced temporary file
// beside the photo, which is exchanged with the photo in one step (or, where the file system
// cannot exchange, moved into place after a synced backup copy of the original). The result is
// read back and handed to the caller's verification; when anything fails the original goes back.
//
// Beside the photo while a replacement runs: a temporary and, where the file system cannot
// exchange, a backup, named as platform/temporary_names.hpp says. The leftover scan settles the
// ones a crash leaves behind and skips those in activeTemps(). Where the file system grants
// leases, nobody writes into the original while it is being replaced: a read lease on it, taken
// before the exchange and held until the old file is gone, waits out a program that holds the
// photo open for writing (and refuses the replacement when it stays), and a program that opens
// it for writing meanwhile has the original put back under the photo's name before its open
// goes through. Where it grants none (NFS and SMB shares), a program that holds the photo open
// during the replacement and saves afterwards saves into the old file: that save is lost.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "photo_file/photo_file_error.hpp"
#include "platform/file_ops.hpp"
#include "platform/tiff_rows.hpp"  // ByteSource

namespace varnelt::SafeReplace {

inline constexpr std::uint64_t freeSpaceMargin = 16'777'216;

// The temporary and backup files that replacements of this process are working with. Paths are
// kept absolute and lexically normal; every operation normalises its argument the same way and
// holds the lock for that one set operation only.
class ActiveTemps {
public:
    void insert(const std::filesystem::path& path);
    void remove(const std::filesystem::path& path);
    bool contains(const std::filesystem::path& path) const;
    std::set<std::string> paths() const;  // a copy

    static std::string key(const std::filesystem::path& path);

private:
    mutable std::mutex lock_;
    std::set<std::string> paths_;
};

// The one shared instance, made on first use.
ActiveTemps& activeTemps();

// How long a replacement waits for another program to close the photo it holds open for
// writing (or to give up its lease on it), 2 s; tests shorten it. Answers the wait it replaces.
// One wait serves a whole group: a caller that writes many photos makes a fileops::LeaseWait of
// writerWait() around them (platform/lease_wait.hpp), and every replacement and every open of
// a photo within it shares its deadline; each replacement outside one makes its own.
std::chrono::milliseconds setWriterWait(std::chrono::milliseconds wait);
std::chrono::milliseconds writerWait();

using SwapOperation = std::function<bool(const std::filesystem::path& a, const std::filesystem::path& b)>;
using MoveOperation = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
// Receives the new bytes once the replaced photo, read back, has been found to hold exactly
// them; throws to reject them.
using VerifyOperation = std::function<void(std::span<const std::uint8_t> reread)>;

// Exchanges two names in one step (renameat2 with RENAME_EXCHANGE). False where the file system
// refuses (FAT and exFAT cards, many network shares), with errno set.
bool swapFiles(const std::filesystem::path& a, const std::filesystem::path& b);
// rename(2); false with errno set.
bool moveFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Bytes available in the folder's file system; absent when it cannot be asked.
std::optional<std::uint64_t> freeSpace(const std::filesystem::path& folder);

// Replaces the photo's bytes with newBytes, or throws PhotoFileError and leaves the original:
//   io("file non trovato")       nothing at the path (the generation is not bumped);
//   notRegularFile               a symbolic link, not a regular file, or more than one link;
//   changedOnDisk                the photo is not the file `expected` describes, or another
//                                program changed it while the replacement ran, or opened it
//                                for writing before the old file was gone: their save is (or
//                                will be) the photo, ours is not written (an original it made
//                                old may wait beside it for the leftover scan); with the why
//                                of openForWriting(), another program held it open for writing
//                                (or a lease on it) for the whole wait and nothing was written;
//   readOnly                     immutable, append-only, or no write access to photo or folder
//                                (EACCES, EPERM, EROFS; any other failure of those checks, or of
//                                the first look at the photo, is io with the system's text);
//   notEnoughSpace               less than the bytes to write plus 16 MiB free;
//   anotherOwner                 the new file could not be given the photo's owner and group
//                                (another user's photo, or a group the writer is not in, for
//                                a writer without root or CAP_CHOWN): refused before the
//                                photo is touched. Where the file system keeps no owners or
//                                modes (FAT, exFAT, FUSE without them) the write goes on;
//   io(...)                      a step of the write failed; the original is in place;
//   verificationFailed(why)      read back wrong or rejected by verify; the original is back;
//   originalKept(path, why)      as above, but the original could not be put back: it is the
//                                file at `path`, which is left on disk (when another program
//                                saved into the original meanwhile and that could not take the
//                                photo's name, `path` holds their save).
// `expected` is the identity of the photo taken when its bytes were read (readWholeFile), so
// that a save by another program since then is never overwritten.
void replace(const std::filesystem::path& photo, std::span<const std::uint8_t> newBytes, bool keepModificationDate,
             const SwapOperation& swap, const MoveOperation& move, const VerifyOperation& verify,
             const std::optional<fileops::OnDiskIdentity>& expected = std::nullopt);

// The form every caller uses: current time as modification date, the default swap and move.
void replace(const std::filesystem::path& photo, std::span<const std::uint8_t> newBytes, const VerifyOperation& verify,
             const std::optional<fileops::OnDiskIdentity>& expected = std::nullopt);

// A new file made of a new head in memory and the original's own bytes from `tailFrom` to its
// end or to `tailTo` (a JPEG's image data after its new metadata), with bytes written over them and more
// appended (a TIFF's changed values and directories). The original's bytes are copied from the
// open original inside the kernel and compared with it when read back, so memory stays about
// the size of what changes.
struct NewFile {
    struct Overwrite {
        std::int64_t offset = 0;  // in the new file
        std::span<const std::uint8_t> bytes;
    };
    NewFile() = default;
    NewFile(std::span<const std::uint8_t> head, std::optional<std::int64_t> tailFrom,
            std::vector<Overwrite> overwrites = {}, std::span<const std::uint8_t> appended = {})
        : head(head), tailFrom(tailFrom), overwrites(std::move(overwrites)), appended(appended) {}

    std::span<const std::uint8_t> head;
    std::optional<std::int64_t> tailFrom;  // absent: no byte of the original
    // Where the original's bytes stop (an undo that cuts what a write appended); absent: its end.
    std::optional<std::int64_t> tailTo;
    // Over head and tail, in order of offset, neither overlapping nor past their end.
    std::vector<Overwrite> overwrites;
    std::span<const std::uint8_t> appended;  // after head and tail
};
// As replace() above, with the same errors; the original must still be the file `expected`
// describes, whose bytes up to tailFrom the head replaces. verify receives the new head.
void replace(const std::filesystem::path& photo, const NewFile& content, bool keepModificationDate,
             const SwapOperation& swap, const MoveOperation& move, const VerifyOperation& verify,
             const fileops::OnDiskIdentity& expected);

// The new file as it will be, for reading it before it is written (its digest, its directories):
// the original's bytes come from `original`, its open descriptor, of `originalSize` bytes. The
// content's bytes must outlive the source. Throws as replace() does for overwrites out of place.
varnelt::detail::ByteSource newFileSource(const NewFile& content, int original, std::int64_t originalSize);

// Many photos replaced together, for a caller that writes many at once. Each photo's temporary
// is written as it is added (the disk takes it while the caller prepares the next), then at
// commit each is synced, then exchanged with its photo, then every folder is synced once (not
// once per photo), then each is read back, verified and cleaned up. Every photo is its old or its
// new file at every instant, as with replace(). The content's bytes must outlive the commit.
struct BatchItem {
    std::filesystem::path photo;
    NewFile content;
    VerifyOperation verify;
    std::optional<fileops::OnDiskIdentity> expected;
};
class Batch {
public:
    Batch();
    Batch(SwapOperation swap, MoveOperation move);
    ~Batch();  // what was added and not committed is removed
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void add(BatchItem item);
    // Runs `beforeExchange` (when given) once every temporary is synced and before the first
    // photo is exchanged; when it throws, nothing is exchanged and every item fails with its
    // error. Answers one outcome per item, in the order added: null for a photo replaced, else
    // the PhotoFileError replace() would have thrown.
    std::vector<std::exception_ptr> commit(const std::function<void()>& beforeExchange = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};
std::vector<std::exception_ptr> replaceAll(const std::vector<BatchItem>& items);
std::vector<std::exception_ptr> replaceAll(const std::vector<BatchItem>& items, const SwapOperation& swap,
                                           const MoveOperation& move);

// A photo's bytes and how it stood on disk when they were read: the `expected` identity of a
// replacement of it.
struct PhotoBytes {
    std::vector<std::uint8_t> bytes;
    fileops::OnDiskIdentity identity;
};
// A plain whole read (a mapped file that another program truncates would end the process).
// Throws std::filesystem::filesystem_error when the photo cannot be read.
PhotoBytes readPhoto(const std::filesystem::path& photo);

// The re-read photo's embedded packet, absent when it has none; throws to reject it.
using PacketCheck = std::function<void(const std::optional<std::string>& packet)>;
// Image data as EmbeddedState::imageData gives it: views into bytes the caller keeps alive.
using ImageDataBlocks = std::vector<std::span<const std::uint8_t>>;

// A replacement that changes metadata inside the file. The re-read file must hold, in this
// order, the bytes written, the expected image data (else verificationFailed "dati immagine
// diversi"), the expected thumbnail fingerprint when one is given (else unsafe "con l'XMP
// aggiunto ImageIO non rende più la foto uguale"), a packet the check accepts, and no EXIF
// orientation other than the expected one when one is given (else verificationFailed
// "orientamento riletto diverso"). A rejection comes back as replace() reports it.
void replaceChecked(const std::filesystem::path& photo, std::span<const std::uint8_t> newBytes,
                    const ImageDataBlocks& expectedImageData, const std::optional<std::string>& thumbnail,
                    const PacketCheck& packetCheck, std::optional<std::uint32_t> orientation,
                    const std::optional<fileops::OnDiskIdentity>& expected = std::nullopt);

// A replacement that takes the embedded packet out: the re-read file must hold the expected
// image data and no packet, else verificationFailed "XMP non tolto".
void replaceDroppingXMP(const std::filesystem::path& photo, std::span<const std::uint8_t> newBytes,
                        const ImageDataBlocks& expectedImageData,
                        const std::optional<fileops::OnDiskIdentity>& expected = std::nullopt);

}  // namespace varnelt::SafeReplace
