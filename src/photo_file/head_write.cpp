/*
 * Reads only as much of a photo as a metadata rewrite needs, and describes the new file as pieces
 * laid over the original. read() tries the JPEG head, then the TIFF directories, then the whole
 * file; which members of Original it fills tells the later calls which case they have. A TIFF is
 * changed in a fixed order: makeCanvas(), edits on the canvas, changes(), then newFile() or
 * newTIFF(), which use the overwrites that changes() stored. Each of the three routes refuses a
 * file with an AFCP trailer before its bytes are handed out.
 */
#include "photo_file/head_write.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "photo_file/photo_file_error.hpp"
#include "platform/sys_seam.hpp"

namespace varnelt::HeadWrite {

namespace fs = std::filesystem;

namespace {

// More fill bytes in a row than this are no JPEG a camera or editor writes: such a file is read
// whole, and the walk never scans one long run again at every step.
constexpr std::size_t kMaxFillBytes = 65'536;

// Where the segment walk of a JPEG head stands: the start of scan found at `at`, more bytes
// needed, or no start of scan to be found by walking (the whole-file path decides then).
struct HeadWalk {
    enum { found, more, none } state;
    std::size_t at;
};

// `p` must stand at the start of a segment, but may lie past the end of `b`: a segment's length
// can carry it beyond what has been read, and the answer is then `more` with the place to resume.
// For FF E1 00 10 at p = 2, the length is 16 and the next segment starts at 2 + 2 + 16 = 20.
HeadWalk walkToScan(std::span<const std::uint8_t> b, std::size_t p) {
    if (b.size() < 2) return {HeadWalk::more, p};
    if (b[0] != 0xFF || b[1] != 0xD8) return {HeadWalk::none, p};
    while (p + 4 <= b.size()) {
        if (b[p] != 0xFF) return {HeadWalk::none, p};
        std::size_t q = p;
        while (q + 1 < b.size() && b[q + 1] == 0xFF) ++q;  // fill bytes
        if (q - p > kMaxFillBytes) return {HeadWalk::none, p};
        // The marker and its two length bytes must all be in the buffer. This also covers a run of
        // fill bytes that reaches the buffer's end, where b[q + 1] would be outside it.
        if (q + 4 > b.size()) return {HeadWalk::more, p};
        const std::uint8_t marker = b[q + 1];
        // The answer is p, not q, so fill bytes before the scan marker go with the tail copied
        // from the original.
        if (marker == 0xDA) return {HeadWalk::found, p};
        if (marker == 0xD9 || marker == 0x00) return {HeadWalk::none, p};
        // Restart markers and TEM have no length field; taking the next two bytes for one would
        // throw the walk off.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            p = q + 2;
            continue;
        }
        const std::size_t length = (std::size_t(b[q + 2]) << 8) | b[q + 3];
        // The length counts its own two bytes, so 0 or 1 cannot be valid.
        if (length < 2) return {HeadWalk::none, p};
        p = q + 2 + length;
    }
    return {HeadWalk::more, p};
}

std::filesystem::filesystem_error readError(const fs::path& photo, int e) {
    return std::filesystem::filesystem_error("cannot read the photo", photo,
                                             std::error_code(e, std::generic_category()));
}

// Opens the photo for reading. A link, a folder or a pipe under its name is refused as the
// safe replacement refuses it, not as a failure of the disk.
struct stat openPhoto(const fs::path& photo, fileops::FileDescriptor& fd) {
    struct stat st {};
    const int e = fileops::openRegularFile(photo, O_RDONLY, fd, &st);
    if (e == 0) return st;
    // The error code alone does not settle what stands under the name. lstat() looks at the name
    // itself without following a link, and if that shows a regular file, the first error is
    // reported instead.
    if (e == ELOOP || e == EISDIR || e == EINVAL) {
        struct stat link {};
        if (sys::lstat(photo.c_str(), &link) == 0 && !S_ISREG(link.st_mode)) throw PhotoFileError::notRegularFile();
    }
    throw readError(photo, e);
}

// A trailer of the AXS File Concatenation Protocol, which some older editors append, ends the
// file with "AXS!" or "AXS*", and addresses its entries by absolute offsets: a head of another
// length, or anything appended after it, leaves them pointing elsewhere.
bool endsWithAFCP(std::span<const std::uint8_t> last) {
    return last.size() >= 12 && last[last.size() - 12] == 'A' && last[last.size() - 11] == 'X' &&
           last[last.size() - 10] == 'S' && (last[last.size() - 9] == '!' || last[last.size() - 9] == '*');
}

void refuseAFCP(std::span<const std::uint8_t> last) {
    if (endsWithAFCP(last))
        throw PhotoFileError::unsafe("dati AFCP in coda al file: scrivere nella foto ne sposterebbe gli indirizzi");
}

// Reads the last bytes of the open file for the trailer check.
void refuseAFCP(int fd, std::int64_t size, const fs::path& photo) {
    // Too short for the 12-byte trailer, and the offset below would be negative.
    if (size < 12) return;
    std::uint8_t last[12];
    const std::int64_t got = readAt(fd, static_cast<std::uint64_t>(size - 12), last, sizeof last);
    if (got < 0) throw readError(photo, errno);
    refuseAFCP({last, static_cast<std::size_t>(got)});
}

}  // namespace

std::optional<JPEGHead> readJPEGHead(const fs::path& photo) {
    const auto failed = [&](int e) { return readError(photo, e); };
    fileops::FileDescriptor fd;
    const struct stat st = openPhoto(photo, fd);
    JPEGHead head;
    head.identity = fileops::OnDiskIdentity::of(st);
    constexpr std::size_t kStep = 65'536;
    std::size_t p = 2;
    for (;;) {
        const std::size_t have = head.bytes.size();
        head.bytes.resize(have + kStep);
        const ssize_t got = fileops::retryOnEINTR([&] { return sys::read(fd.get(), head.bytes.data() + have, kStep); });
        if (got < 0) throw failed(errno);
        // Cuts off the zeros a short read leaves behind, so the walk never takes them for bytes of
        // the file.
        head.bytes.resize(have + static_cast<std::size_t>(got));
        // Without this stop at the end of the file, a walk that keeps asking for more would loop
        // for ever.
        if (got == 0) return std::nullopt;
        const HeadWalk walk = walkToScan(head.bytes, p);
        if (walk.state == HeadWalk::none) return std::nullopt;
        p = walk.at;
        if (walk.state == HeadWalk::found) {
            // The size after this cut is also the offset where the image data begins; read()
            // stores it as tailFrom.
            head.bytes.resize(walk.at);
            refuseAFCP(fd.get(), st.st_size, photo);
            return head;
        }
    }
}

std::optional<TIFFDirectories> readTIFFDirectories(const fs::path& photo, fileops::OnDiskIdentity& identity) {
    TIFFDirectories tiff;
    const struct stat st = openPhoto(photo, tiff.fd);
    identity = fileops::OnDiskIdentity::of(st);
    tiff.size = st.st_size;
    auto read = FileHead::loadDirectories(tiff.fd.get(), tiff.size, photo);
    if (!read) return std::nullopt;
    refuseAFCP(tiff.fd.get(), tiff.size, photo);
    tiff.read = std::move(*read);
    return tiff;
}

// pread() may return less than asked, so it is repeated until `count` bytes are in or the file
// ends. A failure gives -1 even after some bytes arrived, with errno left for the caller.
std::int64_t readAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = fileops::retryOnEINTR(
            [&] { return sys::pread(fd, into + done, count - done, static_cast<off_t>(offset + done)); });
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// Both spans must reach the end of the last known range, and the result points into `canvas`,
// which has to outlive it. Bytes between two joined changes are written from the canvas too, so
// they must be known: the ranges are whole blocks, which keeps any hole between them far wider
// than kJoin.
std::vector<SafeReplace::NewFile::Overwrite> overwritesOf(std::span<const std::uint8_t> original,
                                                          std::span<const std::uint8_t> canvas,
                                                          std::span<const ByteRange> known) {
    constexpr std::int64_t kJoin = 64;
    std::vector<SafeReplace::NewFile::Overwrite> out;
    std::int64_t runStart = -1, runEnd = -1;
    const auto flush = [&] {
        if (runStart >= 0)
            out.push_back({runStart, canvas.subspan(static_cast<std::size_t>(runStart),
                                                    static_cast<std::size_t>(runEnd - runStart))});
        runStart = runEnd = -1;
    };
    for (const auto& r : known)
        for (std::int64_t i = r.start; i < r.end; ++i) {
            if (original[static_cast<std::size_t>(i)] == canvas[static_cast<std::size_t>(i)]) continue;
            // With changes at 100 and 165 the gap is 165 - 101 = 64 and they form one run; at 100
            // and 166 it is 65 and they form two.
            if (runStart >= 0 && i - runEnd > kJoin) flush();
            if (runStart < 0) runStart = i;
            runEnd = i + 1;
        }
    flush();
    return out;
}

std::span<std::uint8_t> zeroCanvas(std::unique_ptr<FileHead::ZeroPages>& room, std::int64_t length) {
    // Mapping zero bytes fails, so at least one is asked for; the span returned still has the true
    // length. Replacing `room` frees the former canvas.
    room = std::make_unique<FileHead::ZeroPages>(static_cast<std::size_t>(std::max<std::int64_t>(length, 1)));
    if (!room->data()) throw std::bad_alloc();
    return {room->data(), static_cast<std::size_t>(length)};
}

// `length` must not be less than the end of the last known range, or the copy would run past the
// canvas.
std::span<std::uint8_t> Original::makeCanvas(std::int64_t length) {
    canvas = zeroCanvas(room, length);
    const auto original = bytesRead();
    for (const auto& r : known())
        std::copy(original.begin() + r.start, original.begin() + r.end, canvas.begin() + r.start);
    return canvas;
}

bool Original::canvasUnchanged() const {
    const auto original = bytesRead();
    // The length is compared first, since a shorter canvas could not be read at every known range.
    return canvas.size() == original.size() && std::ranges::all_of(known(), [&](const ByteRange& r) {
               return std::equal(original.begin() + r.start, original.begin() + r.end, canvas.begin() + r.start);
           });
}

SafeReplace::NewFile Original::newFile(std::span<const std::uint8_t> newBytes) const {
    if (!tiff) return {newBytes, tailFrom, {}, {}};
    // The bytes past the original's size are the appended ones, so the canvas must be at least
    // that long. The result refers to canvas memory owned by `room`.
    return {{}, 0, overwrites, canvas.subspan(static_cast<std::size_t>(tiff->size))};
}

detail::ByteSource Original::originalTIFF() const {
    // The source keeps the bare descriptor number, so it works only while `tiff` holds the file
    // open.
    const int fd = tiff->fd.get();
    return {static_cast<std::uint64_t>(tiff->size), [fd](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
                return readAt(fd, offset, into, count);
            }};
}

detail::ByteSource Original::newTIFF() const {
    return SafeReplace::newFileSource(newFile({}), tiff->fd.get(), tiff->size);
}

Original read(const fs::path& photo) {
    Original file;
    if (auto head = readJPEGHead(photo)) {
        file.bytes = std::move(head->bytes);
        file.identity = head->identity;
        file.tailFrom = static_cast<std::int64_t>(file.bytes.size());
    } else if (auto tiff = readTIFFDirectories(photo, file.identity)) {
        file.tiff = std::move(tiff);
    } else {
        auto whole = SafeReplace::readPhoto(photo);
        refuseAFCP(whole.bytes);
        file.bytes = std::move(whole.bytes);
        file.identity = whole.identity;
    }
    return file;
}

}  // namespace varnelt::HeadWrite
