#include "photo_file/safe_replace.hpp"
#include "platform/exception_text.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "photo_file/file_generations.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/inode_flags.hpp"
#include "platform/lease_wait.hpp"
#include "platform/sys_seam.hpp"
#include "platform/temporary_names.hpp"
#include "platform/uuid.hpp"

namespace varnelt::SafeReplace {

namespace fs = std::filesystem;

// ---- ActiveTemps

std::string ActiveTemps::key(const fs::path& path) {
    if (path.is_absolute()) return path.lexically_normal().string();  // no look at the working folder
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal().string();
}

void ActiveTemps::insert(const fs::path& path) {
    std::string k = key(path);
    std::lock_guard guard(lock_);
    paths_.insert(std::move(k));
}

void ActiveTemps::remove(const fs::path& path) {
    std::string k = key(path);
    std::lock_guard guard(lock_);
    paths_.erase(k);
}

bool ActiveTemps::contains(const fs::path& path) const {
    std::string k = key(path);
    std::lock_guard guard(lock_);
    return paths_.count(k) != 0;
}

std::set<std::string> ActiveTemps::paths() const {
    std::lock_guard guard(lock_);
    return paths_;
}

ActiveTemps& activeTemps() {
    static ActiveTemps shared;
    return shared;
}

// ---- default operations

bool swapFiles(const fs::path& a, const fs::path& b) { return sys::exchange(a.c_str(), b.c_str()) == 0; }

bool moveFile(const fs::path& from, const fs::path& to) { return sys::rename(from.c_str(), to.c_str()) == 0; }

std::optional<std::uint64_t> freeSpace(const fs::path& folder) {
    std::uint64_t bytes = 0;
    if (fileops::freeSpace(folder, bytes) != 0) return std::nullopt;
    return bytes;
}

namespace {

std::atomic<std::chrono::milliseconds::rep> writerWaitMilliseconds{2000};

}  // namespace

std::chrono::milliseconds setWriterWait(std::chrono::milliseconds wait) {
    return std::chrono::milliseconds(writerWaitMilliseconds.exchange(wait.count()));
}

std::chrono::milliseconds writerWait() { return std::chrono::milliseconds(writerWaitMilliseconds.load()); }

namespace {

std::string errnoText(int e) { return std::strerror(e); }

// A failed open of the photo: EWOULDBLOCK is another program's lease on it that outlasted the
// wait (fileops::openFile); anything else is the disk's, told after `step`.
[[noreturn]] void refuseOpen(int e, const std::string& step) {
    if (e == EWOULDBLOCK) throw PhotoFileError::openForWriting();
    throw PhotoFileError::io(step + errnoText(e));
}

// Eight upper-case hexadecimal digits: the head of a fresh random UUID.
std::string freshTag() { return randomUUID().substr(0, 8); }

bool enoughSpace(const fs::path& folder, std::uint64_t needed) {
    auto available = freeSpace(folder);
    if (!available) return true;  // cannot ask: the write itself will tell
    std::uint64_t want = 0;
    if (__builtin_add_overflow(needed, freeSpaceMargin, &want)) return false;
    return *available >= want;
}

struct Dates {
    struct timespec accessed;
    struct timespec modified;
};

// Creation dates cannot be set on Linux; the access and modification times are what stays.
void setDates(const fs::path& photo, const Dates& original, bool keepModificationDate) {
    struct timespec modified = original.modified;
    if (!keepModificationDate) modified = {0, UTIME_NOW};
    (void)fileops::setTimes(photo, original.accessed, modified);
}

// One call's state and the clean-up that ends every exit after the first lstat. Nothing here
// allocates once the names are chosen, so an exception cannot make the clean-up delete the
// file that holds the original.
class Attempt {
public:
    enum class File { temp, backup };

    explicit Attempt(const fs::path& photo) : photo_(photo) {}
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    ~Attempt() {
        if (cleanTemp_ && !(kept_ && *kept_ == File::temp)) (void)sys::unlink(temp_.c_str());
        if (cleanBackup_ && !(kept_ && *kept_ == File::backup)) (void)sys::unlink(backup_.c_str());
        if (registered_) {
            activeTemps().remove(temp_);
            activeTemps().remove(backup_);
        }
        try {
            FileGenerations::bump(photo_);
        } catch (...) {
            // A counter nobody reads today must not turn a finished replacement into a failure.
        }
    }

    void registerTemps(const fs::path& temp, const fs::path& backup) {
        temp_ = temp;
        backup_ = backup;
        activeTemps().insert(temp_);
        activeTemps().insert(backup_);
        registered_ = true;
    }

    void addToCleanup(File f) noexcept { (f == File::temp ? cleanTemp_ : cleanBackup_) = true; }
    void keep(std::optional<File> f) noexcept { kept_ = f; }

    // Success: every file of the clean-up list but a kept one goes.
    void cleanUpNow() noexcept {
        if (cleanTemp_ && !(kept_ && *kept_ == File::temp)) (void)sys::unlink(temp_.c_str());
        if (cleanBackup_ && !(kept_ && *kept_ == File::backup)) (void)sys::unlink(backup_.c_str());
        cleanTemp_ = cleanBackup_ = false;
    }

private:
    const fs::path& photo_;
    fs::path temp_, backup_;
    bool cleanTemp_ = false, cleanBackup_ = false;
    std::optional<File> kept_;
    bool registered_ = false;
};

// A swap or move given by the caller that throws has not done its work, as far as we can tell.
bool tryOperation(const std::function<bool(const fs::path&, const fs::path&)>& op, const fs::path& a,
                  const fs::path& b) {
    try {
        return op(a, b);
    } catch (...) {
        errno = EIO;
        return false;
    }
}

// The photo must still be the file first looked at: gone or different is changedOnDisk, a
// file system that cannot answer is an io error.
void checkUnchanged(const fs::path& photo, const fileops::OnDiskIdentity& first) {
    struct stat st {};
    if (sys::lstat(photo.c_str(), &st) != 0) {
        if (errno == ENOENT) throw PhotoFileError::changedOnDisk();
        throw PhotoFileError::io(errnoText(errno));
    }
    if (fileops::OnDiskIdentity::of(st) != first) throw PhotoFileError::changedOnDisk();
}

using Content = NewFile;

// One stretch of the new file: bytes in memory, or (memory null) the original's from `from`.
struct Piece {
    std::int64_t start = 0, end = 0;
    const std::uint8_t* memory = nullptr;
    std::int64_t from = 0;
};

// The new file in order: the head, the original's tail with the overwrites cut into it, and
// what is appended. Overwrites out of order, overlapping or outside are a caller's mistake,
// refused before anything is written.
std::vector<Piece> piecesOf(const Content& content, std::uint64_t tailLength) {
    const auto invalid = [] { return PhotoFileError::io("scrittura: " + errnoText(EINVAL)); };
    const auto head = static_cast<std::int64_t>(content.head.size());
    const auto body = head + static_cast<std::int64_t>(tailLength);
    std::vector<Piece> base;
    if (head > 0) base.push_back({0, head, content.head.data(), 0});
    if (tailLength > 0) base.push_back({head, body, nullptr, *content.tailFrom});
    std::int64_t last = 0;
    for (const auto& o : content.overwrites) {
        if (o.offset < last || o.offset > body || static_cast<std::int64_t>(o.bytes.size()) > body - o.offset)
            throw invalid();
        last = o.offset + static_cast<std::int64_t>(o.bytes.size());
    }
    std::vector<Piece> pieces;
    std::size_t k = 0;
    const auto& over = content.overwrites;
    for (const Piece& piece : base) {
        std::int64_t at = piece.start;
        while (at < piece.end) {
            while (k < over.size() && over[k].offset + static_cast<std::int64_t>(over[k].bytes.size()) <= at) ++k;
            const auto slice = [&](std::int64_t to) {
                pieces.push_back({at, to, piece.memory ? piece.memory + (at - piece.start) : nullptr,
                                  piece.from + (at - piece.start)});
                at = to;
            };
            if (k == over.size() || over[k].offset >= piece.end) {
                slice(piece.end);
            } else if (over[k].offset > at) {
                slice(over[k].offset);
            } else {
                const auto end = std::min(piece.end, over[k].offset + static_cast<std::int64_t>(over[k].bytes.size()));
                pieces.push_back({at, end, over[k].bytes.data() + (at - over[k].offset), 0});
                at = end;
            }
        }
    }
    if (!content.appended.empty())
        pieces.push_back({body, body + static_cast<std::int64_t>(content.appended.size()), content.appended.data(), 0});
    return pieces;
}

// How many of the original's bytes, of `size`, the new file takes.
std::uint64_t tailLengthOf(const Content& content, std::int64_t size) {
    const auto tailEnd = std::min<std::int64_t>(content.tailTo.value_or(size), size);
    if (!content.tailFrom || *content.tailFrom < 0 || *content.tailFrom > tailEnd) return 0;
    return static_cast<std::uint64_t>(tailEnd - *content.tailFrom);
}

std::uint64_t lengthOf(const std::vector<Piece>& pieces) {
    return pieces.empty() ? 0 : static_cast<std::uint64_t>(pieces.back().end);
}

void writeMemory(int to, const Piece& piece) {
    if (int e = fileops::writeAll(to, {piece.memory, static_cast<std::size_t>(piece.end - piece.start)}))
        throw PhotoFileError::io("scrittura: " + errnoText(e));
}

// The pieces into `to`: those in memory written, the original's copied from the open original
// (inside the kernel where it can) after checking that it is the file first looked at.
void writePieces(int source, int to, std::span<const Piece> pieces, const Content& content,
                 const fileops::OnDiskIdentity& original) {
    if (content.tailFrom) {
        struct stat st {};
        if (sys::fstat(source, &st) != 0) throw PhotoFileError::io("scrittura: " + errnoText(errno));
        if (fileops::OnDiskIdentity::of(st) != original) throw PhotoFileError::changedOnDisk();
        const auto tailEnd = content.tailTo.value_or(st.st_size);
        if (*content.tailFrom < 0 || *content.tailFrom > tailEnd || tailEnd > st.st_size)
            throw PhotoFileError::io("scrittura: " + errnoText(EINVAL));
    }
    for (const Piece& piece : pieces) {
        if (piece.memory) {
            writeMemory(to, piece);
            continue;
        }
        if (::lseek(source, piece.from, SEEK_SET) < 0) throw PhotoFileError::io("scrittura: " + errnoText(errno));
        if (int e = fileops::copyData(source, to, static_cast<std::uint64_t>(piece.end - piece.start)))
            throw PhotoFileError::io("scrittura: " + errnoText(e));
    }
}

// New bytes into a fresh temporary file with the photo's owner, mode and attributes, not yet
// synced (syncTemporary does that, so that a batch can prepare the next photo while the disk
// takes this one). With a tail, the original stays open in `source` for the comparison after
// the exchange.
fileops::FileDescriptor writeTemporary(const fs::path& temp, const fs::path& photo, const Content& content,
                                       const std::vector<Piece>& pieces, const fileops::OnDiskIdentity& original,
                                       const Dates& dates, bool keepModificationDate, Attempt& call,
                                       fileops::FileDescriptor& source) {
    fileops::FileDescriptor fd = fileops::openFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (!fd) throw PhotoFileError::io("file temporaneo: " + errnoText(errno));
    call.addToCleanup(Attempt::File::temp);
    // What comes before the original's first byte needs no original open.
    std::size_t first = 0;
    for (; first < pieces.size() && pieces[first].memory; ++first) writeMemory(fd.get(), pieces[first]);
    {
        // Copied before the sync, so the owner, mode and attributes are as durable as the data.
        fileops::FileDescriptor from =
            fileops::openFile(photo, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (!from) refuseOpen(errno, "copia di permessi e attributi: ");
        writePieces(from.get(), fd.get(), std::span(pieces).subspan(first), content, original);
        // A file the process may not give away (another user's, or a group it is not in) is
        // refused rather than written with a new owner.
        bool ownerNotKept = false;
        if (int e = fileops::copyMetadata(from.get(), fd.get(), &ownerNotKept)) {
            if (ownerNotKept) throw PhotoFileError::anotherOwner();
            throw PhotoFileError::io("copia di permessi e attributi: " + errnoText(e));
        }
        if (content.tailFrom) source = std::move(from);
    }
    // Dated before it takes the photo's name: from then on any change of its size or date is
    // another program's save into it.
    setDates(temp, dates, keepModificationDate);
    return fd;
}

// Syncs (or waits for the sync started in `started`) and closes what writeTemporary wrote.
// Answers the new file's identity, by which it is known once it bears the photo's name.
fileops::OnDiskIdentity syncTemporary(fileops::FileDescriptor& fd, std::optional<sys::StartedFsync>& started) {
    const int synced = started ? started->wait() : fileops::fullSync(fd.get());
    started.reset();
    if (synced != 0) throw PhotoFileError::io("sincronizzazione: " + errnoText(synced));
    struct stat st {};
    if (sys::fstat(fd.get(), &st) != 0) throw PhotoFileError::io("file temporaneo: " + errnoText(errno));
    // On network file systems a late write error can first show up here.
    if (int e = fd.close()) throw PhotoFileError::io("scrittura: " + errnoText(e));
    return fileops::OnDiskIdentity::of(st);
}

// Opens a file read-only and syncs it; the error texts tell the two steps apart.
void syncBackup(const fs::path& backup) {
    fileops::FileDescriptor fd = fileops::openFile(backup, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (!fd) throw PhotoFileError::io("copia dell'originale: " + errnoText(errno));
    if (int e = fileops::fullSync(fd.get())) throw PhotoFileError::io("sincronizzazione: " + errnoText(e));
}

std::string describe(std::exception_ptr error) { return exceptionText(error, "errore sconosciuto della verifica"); }

// The original's descriptor. After the exchange it can be the last one of the deleted old
// file, and that close gives the file's blocks back to the disk: a worker does it.
struct OriginalDescriptor : fileops::FileDescriptor {
    OriginalDescriptor() = default;
    OriginalDescriptor(const OriginalDescriptor&) = delete;
    OriginalDescriptor& operator=(const OriginalDescriptor&) = delete;
    ~OriginalDescriptor() {
        if (*this) sys::closeLater(release());
    }
};

// What one replacement works with once its names are chosen.
struct Names {
    const fs::path& photo;
    fs::path folder, temp, backup;
    fileops::OnDiskIdentity ours;  // the new file, once written
    OriginalDescriptor source;     // the original, open while a tail is compared with it
    std::vector<Piece> pieces;     // what the new file is made of
};

enum class Where { swapped, moved };

// Refuses a photo that must not or cannot be replaced.
void checkReplaceable(const Names& n, const struct stat& original, std::uint64_t newSize,
                      const std::optional<fileops::OnDiskIdentity>& expected) {
    if (!S_ISREG(original.st_mode) || original.st_nlink != 1) throw PhotoFileError::notRegularFile();
    if (expected && *expected != fileops::OnDiskIdentity::of(original)) throw PhotoFileError::changedOnDisk();
    // Refused access is a read-only photo; any other failure of the checks is the disk's.
    const auto refuse = [](int e) {
        if (e == EACCES || e == EPERM || e == EROFS) throw PhotoFileError::readOnly();
        refuseOpen(e, "");
    };
    bool locked = false;
    if (int e = fileops::immutableOrAppendOnly(n.photo, locked)) refuse(e);
    if (locked) throw PhotoFileError::readOnly();
    if (sys::access(n.photo.c_str(), W_OK) != 0) refuse(errno);
    if (sys::access(n.folder.c_str(), W_OK) != 0) refuse(errno);
    if (!enoughSpace(n.folder, newSize)) throw PhotoFileError::notEnoughSpace();
}

// Whether a program is opening the file for writing: the read lease taken on `held` no longer
// stands. Absent, with errno, when the lease cannot be asked about.
std::optional<bool> writerComing(int held) {
    const int stands = sys::leaseStands(held);
    if (stands < 0) return std::nullopt;
    return stands == 0;
}

// Where the file system cannot exchange: a synced backup copy of exactly the checked original,
// then the temporary moved onto the photo. When that move fails and the photo is gone, the
// backup goes back (or is kept and named in the error). The move drops the original: a program
// opening it for writing under the lease `held` (-1: none) stops the replacement before it.
void moveWithBackup(const Names& n, const struct stat& original, const Dates& originalDates, const MoveOperation& move,
                    Attempt& call, int held) {
    const auto identity = fileops::OnDiskIdentity::of(original);
    if (!enoughSpace(n.folder, static_cast<std::uint64_t>(original.st_size))) throw PhotoFileError::notEnoughSpace();
    call.addToCleanup(Attempt::File::backup);
    {
        fileops::FileDescriptor source =
            fileops::openFile(n.photo, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (!source) refuseOpen(errno, "copia dell'originale: ");
        // The copy is of exactly the file that was checked.
        struct stat st {};
        if (sys::fstat(source.get(), &st) != 0) throw PhotoFileError::io("copia dell'originale: " + errnoText(errno));
        if (fileops::OnDiskIdentity::of(st) != identity) throw PhotoFileError::changedOnDisk();
        if (int e = fileops::copyFileExclusive(source.get(), n.backup))
            throw PhotoFileError::io("copia dell'originale: " + errnoText(e));
    }
    syncBackup(n.backup);
    struct stat copied {};
    if (sys::lstat(n.backup.c_str(), &copied) != 0)
        throw PhotoFileError::io("copia dell'originale: " + errnoText(errno));
    if (copied.st_size != original.st_size) throw PhotoFileError::io("copia dell'originale incompleta");
    // The backup's name is durable before the photo's name moves to the new bytes.
    (void)fileops::syncFolder(n.folder);
    checkUnchanged(n.photo, identity);
    if (held >= 0) {
        const auto coming = writerComing(held);
        if (!coming) throw PhotoFileError::io(errnoText(errno));
        if (*coming) throw PhotoFileError::changedOnDisk();
    }

    if (tryOperation(move, n.temp, n.photo)) return;
    const std::string why = errnoText(errno);
    struct stat now {};
    bool missing = sys::lstat(n.photo.c_str(), &now) != 0 && errno == ENOENT;
    if (!missing) throw PhotoFileError::io(why);
    if (tryOperation(move, n.backup, n.photo)) {
        (void)fileops::syncFolder(n.folder);
        setDates(n.photo, originalDates, true);
        throw PhotoFileError::io(why);
    }
    call.keep(Attempt::File::backup);
    throw PhotoFileError::originalKept(n.backup.string(), why);
}

// Room for reading a file back in chunks: one per thread, made once and never zero-filled, as
// every read overwrites what it compares.
constexpr std::size_t kChunk = 1 << 20;
std::uint8_t* chunkBuffer(int which) {
    thread_local std::unique_ptr<std::uint8_t[]> room[2];
    auto& buffer = room[which];
    if (!buffer) buffer.reset(new std::uint8_t[kChunk]);
    return buffer.get();
}

enum class Reread { same, differs, failed };

// Whether `count` bytes of the original from `offset` are those at `expected`; read through the
// second chunk buffer.
Reread sameAsOriginal(int source, std::int64_t offset, const std::uint8_t* expected, std::size_t count) {
    std::uint8_t* buffer = chunkBuffer(1);
    while (count > 0) {
        const ssize_t got = fileops::retryOnEINTR([&] { return sys::pread(source, buffer, count, offset); });
        if (got < 0) return Reread::failed;
        if (got == 0) return Reread::differs;  // the original is shorter than it was
        const auto n = static_cast<std::size_t>(got);
        if (std::memcmp(buffer, expected, n) != 0) return Reread::differs;
        expected += n;
        offset += got;
        count -= n;
    }
    return Reread::same;
}

// Reads the photo back in chunks and compares it with the bytes written: those from memory
// there, the original's against the original.
Reread compareWithWritten(const fs::path& photo, const Names& n) {
    fileops::FileDescriptor fd;
    struct stat st {};
    if (fileops::openRegularFile(photo, O_RDONLY, fd, &st) != 0) return Reread::failed;
    const std::uint64_t total = lengthOf(n.pieces);
    std::uint8_t* buffer = chunkBuffer(0);
    std::uint64_t done = 0;
    std::size_t p = 0;
    for (;;) {
        const ssize_t got = fileops::retryOnEINTR([&] { return sys::read(fd.get(), buffer, kChunk); });
        if (got < 0) return Reread::failed;
        if (got == 0) break;
        const auto count = static_cast<std::size_t>(got);
        if (count > total - done) return Reread::differs;
        for (std::size_t at = 0; at < count;) {
            const auto pos = static_cast<std::int64_t>(done + at);
            while (n.pieces[p].end <= pos) ++p;
            const Piece& piece = n.pieces[p];
            const auto length = std::min(count - at, static_cast<std::size_t>(piece.end - pos));
            if (piece.memory) {
                if (std::memcmp(buffer + at, piece.memory + (pos - piece.start), length) != 0) return Reread::differs;
            } else if (auto r = sameAsOriginal(n.source.get(), piece.from + (pos - piece.start), buffer + at, length);
                       r != Reread::same) {
                return r;
            }
            at += length;
        }
        done += count;
    }
    return done == total ? Reread::same : Reread::differs;
}

// Why the photo as read back is not the new bytes, or was rejected by verify; absent when good.
// The verification sees the bytes in memory, which the comparison has just shown to be the
// file's.
std::optional<std::string> rejection(const fs::path& photo, const Content& content, const Names& n,
                                     const VerifyOperation& verify) {
    try {
        switch (compareWithWritten(photo, n)) {
        case Reread::failed: return "rilettura";
        case Reread::differs: return "i byte riletti non sono quelli scritti";
        case Reread::same: break;
        }
        try {
            verify(content.head);
        } catch (...) { return describe(std::current_exception()); }
        return std::nullopt;
    } catch (...) {
        return "rilettura";  // no memory for the chunks read back
    }
}

// What stands under the photo's name: our file as we wrote it, nothing, another program's file
// (their save into ours, or one put there by rename), or what could not be looked at.
enum class Standing { ours, missing, theirs, unknown };
Standing standing(const Names& n) {
    struct stat st {};
    if (sys::lstat(n.photo.c_str(), &st) != 0) return errno == ENOENT ? Standing::missing : Standing::unknown;
    return fileops::OnDiskIdentity::of(st) == n.ours ? Standing::ours : Standing::theirs;
}

// After the exchange the temporary's name holds what the exchange took out. Anything but the
// original as checked (a save by rename just before the exchange, or one written into the old
// file since) goes back under the photo's name in place of ours, and the caller hears
// changedOnDisk: their save is the photo, ours is not written. When another file not ours
// stands under the photo's name, theirs stays where it is for the leftover scan. Only when
// their file cannot be put under the photo's name (neither exchange nor move would run) is it
// named, as the one that holds what came before ours.
void keepTheirs(const Names& n, const fileops::OnDiskIdentity& original, const SwapOperation& swap,
                const MoveOperation& move, Attempt& call) {
    struct stat out {};
    if (sys::lstat(n.temp.c_str(), &out) != 0) {
        // Gone (nothing of anyone's there), or not to be looked at: then it is taken for the
        // original that was checked just before the exchange.
        return;
    }
    if (fileops::OnDiskIdentity::of(out) == original) return;
    call.keep(Attempt::File::temp);
    const Standing now = standing(n);
    if (now != Standing::ours && now != Standing::missing) throw PhotoFileError::changedOnDisk();
    if (!tryOperation(swap, n.temp, n.photo) && !tryOperation(move, n.temp, n.photo))
        throw PhotoFileError::originalKept(n.temp.string(), "il file è cambiato sul disco");
    // The exchange put ours at the temporary's name (the move dropped it): it goes.
    call.keep(std::nullopt);
    (void)fileops::syncFolder(n.folder);
    throw PhotoFileError::changedOnDisk();
}

// Puts the original back under the photo's name after a rejected result, or for a program
// opening it for writing (`why`), and throws `putBack`. Another program's file under the photo's name stays: their save is the photo now,
// and the original waits beside it for the leftover scan.
[[noreturn]] void restore(const Names& n, Where where, const Dates& originalDates, const SwapOperation& swap,
                          const MoveOperation& move, Attempt& call, const std::string& why,
                          const PhotoFileError& putBack) {
    const Standing now = standing(n);
    bool back = now == Standing::ours;
    if (back)
        back = where == Where::swapped ? tryOperation(swap, n.temp, n.photo) : tryOperation(move, n.backup, n.photo);
    if (!back) {
        call.keep(where == Where::swapped ? Attempt::File::temp : Attempt::File::backup);
        if (now == Standing::theirs) throw PhotoFileError::changedOnDisk();
        throw PhotoFileError::originalKept((where == Where::swapped ? n.temp : n.backup).string(), why);
    }
    (void)fileops::syncFolder(n.folder);
    setDates(n.photo, originalDates, true);
    throw putBack;
}

}  // namespace

namespace {

// One replacement in its four steps: the temporary written; synced; the exchange; after
// the folder sync, the read-back, the verification and the clean-up. A single replacement runs
// them in turn; a batch runs each step for every photo before the next.
class Replacement {
public:
    Replacement(const fs::path& photo, const Content& content, bool keepModificationDate, const SwapOperation& swap,
                const MoveOperation& move, const VerifyOperation& verify,
                const std::optional<fileops::OnDiskIdentity>& expected)
        : photo_(photo),
          content_(content),
          keepModificationDate_(keepModificationDate),
          swap_(swap),
          move_(move),
          verify_(verify),
          expected_(expected),
          n_{photo_, photo_.has_parent_path() ? photo_.parent_path() : fs::path("."), {}, {}, {}, {}, {}} {}
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    const fs::path& folder() const { return n_.folder; }

    void write() {
        if (sys::lstat(photo_.c_str(), &original_) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) throw PhotoFileError::io("file non trovato");
            throw PhotoFileError::io(errnoText(errno));
        }
        auto& call = call_.emplace(photo_);
        n_.pieces = piecesOf(content_, tailLengthOf(content_, original_.st_size));
        checkReplaceable(n_, original_, lengthOf(n_.pieces), expected_);
        identity_ = fileops::OnDiskIdentity::of(original_);
        dates_ = Dates{original_.st_atim, original_.st_mtim};

        const std::string name = photo_.filename().string();
        n_.temp = n_.folder / TemporaryNames::photoTemporary(name, freshTag());
        n_.backup = n_.folder / TemporaryNames::photoBackup(name, freshTag());
        call.registerTemps(n_.temp, n_.backup);

        temporary_ = writeTemporary(n_.temp, photo_, content_, n_.pieces, identity_, dates_, keepModificationDate_,
                                    call, n_.source);
    }

    // Starts the temporary's sync on a thread of its own; sync() waits for it.
    void startSync() { startedSync_.emplace(temporary_.get()); }
    void sync() { n_.ours = syncTemporary(temporary_, startedSync_); }

    void exchange() {
        holdOriginal();
        // Another program's save since the bytes were read (or during our write) must not be lost.
        checkUnchanged(photo_, identity_);
        if (tryOperation(swap_, n_.temp, photo_)) {
            keepTheirs(n_, identity_, swap_, move_, *call_);
        } else {
            moveWithBackup(n_, original_, dates_, move_, *call_, leased_ ? held_.get() : -1);
            where_ = Where::moved;
        }
    }

    // Once the folder sync that makes the exchange durable is started: the read-back and the
    // verification overlap it, and nothing acts on their answer before it is over.
    void finish(sys::StartedFsync& folderSync) {
        auto why = rejection(photo_, content_, n_, verify_);
        (void)folderSync.wait();
        // From here the original lies beside the photo: whatever goes wrong, it goes back.
        if (why) restore(n_, where_, dates_, swap_, move_, *call_, *why, PhotoFileError::verificationFailed(*why));
        // A save into the old file since the exchange is not deleted with it, nor is the old
        // file under a program whose open for writing waits for the lease: it goes back under
        // the photo's name, for their save to land there. Not synced: the new photo's name is
        // durable since the sync after the exchange, and an old version a crash brings back
        // beside it is the leftover scan's to settle.
        if (where_ == Where::swapped) {
            keepTheirs(n_, identity_, swap_, move_, *call_);
            if (leased_) {
                // A lease that cannot be asked about may hide a writer as well: the original goes
                // back all the same, and the error is the disk's.
                if (const auto coming = writerComing(held_.get()); !coming) {
                    const std::string failed = errnoText(errno);
                    restore(n_, where_, dates_, swap_, move_, *call_, failed, PhotoFileError::io(failed));
                } else if (*coming) {
                    restore(n_, where_, dates_, swap_, move_, *call_, std::string(PhotoFileError::openForWritingText),
                            PhotoFileError::changedOnDisk());
                }
            }
        }
        call_->cleanUpNow();
        // The lease ends. An open for writing that reached it after the last look (between that
        // look and the removal, or the move) goes on into a file with no name: the one moment
        // this cannot cover.
        if (held_) sys::closeLater(held_.release());
    }

private:
    // Opens the original and takes a read lease on it, before anything acts on its name: while
    // the lease stands nobody holds it open for writing, and whoever opens it for writing waits
    // until the lease ends (writerComing tells). A program that holds it open for writing (or a
    // lease on it) is waited for, within the deadline the thread's LeaseWait shares with the
    // rest of a group; their save landing meanwhile is changedOnDisk, their holding on past the
    // wait openForWriting. Where no lease is to be had (a network share, leases turned off;
    // another owner's photo never gets here, see writeTemporary), the looks at the photo's name
    // are all there is: a program that holds it open then and saves later saves into the old
    // file, which goes.
    void holdOriginal() {
        fileops::LeaseWait wait(writerWait());
        static_cast<fileops::FileDescriptor&>(held_) =
            fileops::openFile(photo_, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (!held_) {
            if (errno == ENOENT || errno == ELOOP) throw PhotoFileError::changedOnDisk();
            refuseOpen(errno, "");
        }
        while (sys::readLease(held_.get()) != 0) {
            if (errno != EAGAIN) return;
            if (!wait.pause()) throw PhotoFileError::openForWriting();
            checkUnchanged(photo_, identity_);
        }
        leased_ = true;
        // The lease is on the original as checked, not on a save that landed before it.
        struct stat st {};
        if (sys::fstat(held_.get(), &st) != 0) throw PhotoFileError::io(errnoText(errno));
        if (fileops::OnDiskIdentity::of(st) != identity_) throw PhotoFileError::changedOnDisk();
    }

    const fs::path photo_;
    Content content_;
    bool keepModificationDate_;
    const SwapOperation& swap_;
    const MoveOperation& move_;
    const VerifyOperation& verify_;
    std::optional<fileops::OnDiskIdentity> expected_;
    Names n_;
    struct stat original_ {};
    fileops::OnDiskIdentity identity_;
    Dates dates_{};
    Where where_ = Where::swapped;
    std::optional<Attempt> call_;                   // from the first look at the photo on
    fileops::FileDescriptor temporary_;             // written, until synced
    std::optional<sys::StartedFsync> startedSync_;  // declared after the descriptor: ends first
    // The original, open with a read lease from before the exchange until the old file is gone.
    OriginalDescriptor held_;
    bool leased_ = false;
};

void replaceWith(const fs::path& photo, const Content& content, bool keepModificationDate, const SwapOperation& swap,
                 const MoveOperation& move, const VerifyOperation& verify,
                 const std::optional<fileops::OnDiskIdentity>& expected) {
    fileops::LeaseWait wait(writerWait());
    Replacement one(photo, content, keepModificationDate, swap, move, verify, expected);
    one.write();
    one.sync();
    one.exchange();
    auto folderSync = fileops::startFolderSync(one.folder());
    one.finish(folderSync);
}

}  // namespace

void replace(const fs::path& photo, std::span<const std::uint8_t> newBytes, bool keepModificationDate,
             const SwapOperation& swap, const MoveOperation& move, const VerifyOperation& verify,
             const std::optional<fileops::OnDiskIdentity>& expected) {
    replaceWith(photo, Content{newBytes, std::nullopt, {}, {}}, keepModificationDate, swap, move, verify, expected);
}

void replace(const fs::path& photo, const NewFile& content, bool keepModificationDate, const SwapOperation& swap,
             const MoveOperation& move, const VerifyOperation& verify, const fileops::OnDiskIdentity& expected) {
    replaceWith(photo, content, keepModificationDate, swap, move, verify, expected);
}

void replace(const fs::path& photo, std::span<const std::uint8_t> newBytes, const VerifyOperation& verify,
             const std::optional<fileops::OnDiskIdentity>& expected) {
    replace(photo, newBytes, false, swapFiles, moveFile, verify, expected);
}

struct Batch::State {
    SwapOperation swap;
    MoveOperation move;
    std::deque<BatchItem> items;  // a deque: each Replacement keeps references into its item
    std::vector<std::exception_ptr> outcomes;
    std::vector<std::unique_ptr<Replacement>> running;

    // The step for every photo still running; a photo that fails drops out with its error.
    void step(const std::function<void(Replacement&)>& work) {
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (!running[i]) continue;
            try {
                work(*running[i]);
            } catch (...) {
                outcomes[i] = std::current_exception();
                running[i].reset();
            }
        }
    }
};

Batch::Batch() : Batch(swapFiles, moveFile) {}

Batch::Batch(SwapOperation swap, MoveOperation move)
    : state_(std::make_unique<State>(State{std::move(swap), std::move(move), {}, {}, {}})) {}

Batch::~Batch() = default;

void Batch::add(BatchItem item) {
    fileops::LeaseWait wait(writerWait());
    auto& s = *state_;
    const auto& kept = s.items.emplace_back(std::move(item));
    s.outcomes.emplace_back();
    auto& one = s.running.emplace_back(
        std::make_unique<Replacement>(kept.photo, kept.content, false, s.swap, s.move, kept.verify, kept.expected));
    try {
        one->write();
        one->startSync();
    } catch (...) {
        s.outcomes.back() = std::current_exception();
        one.reset();
    }
}

std::vector<std::exception_ptr> Batch::commit(const std::function<void()>& beforeExchange) {
    // One deadline for every photo held open by another program, not one each in turn.
    fileops::LeaseWait wait(writerWait());
    auto& s = *state_;
    s.step([](Replacement& r) { r.sync(); });
    const bool any = std::any_of(s.running.begin(), s.running.end(), [](const auto& r) { return r != nullptr; });
    if (beforeExchange && any) {
        try {
            beforeExchange();
        } catch (...) {
            const auto error = std::current_exception();
            for (std::size_t i = 0; i < s.running.size(); ++i)
                if (s.running[i]) s.outcomes[i] = error, s.running[i].reset();
        }
    }
    s.step([](Replacement& r) { r.exchange(); });
    std::map<std::string, sys::StartedFsync> folderSyncs;
    for (const auto& r : s.running)
        if (r && !folderSyncs.contains(r->folder().string()))
            folderSyncs.emplace(r->folder().string(), fileops::startFolderSync(r->folder()));
    s.step([&](Replacement& r) { r.finish(folderSyncs.at(r.folder().string())); });
    s.running.clear();
    return std::exchange(s.outcomes, {});
}

std::vector<std::exception_ptr> replaceAll(const std::vector<BatchItem>& items, const SwapOperation& swap,
                                           const MoveOperation& move) {
    fileops::LeaseWait wait(writerWait());
    Batch batch(swap, move);
    for (const auto& item : items) batch.add(item);
    return batch.commit();
}

std::vector<std::exception_ptr> replaceAll(const std::vector<BatchItem>& items) {
    return replaceAll(items, swapFiles, moveFile);
}

varnelt::detail::ByteSource newFileSource(const NewFile& content, int original, std::int64_t originalSize) {
    auto pieces = piecesOf(content, tailLengthOf(content, originalSize));
    const auto length = lengthOf(pieces);
    return {length,
            [pieces = std::move(pieces), original](std::uint64_t offset, std::uint8_t* into,
                                                   std::size_t count) -> std::int64_t {
                auto p = std::upper_bound(pieces.begin(), pieces.end(), static_cast<std::int64_t>(offset),
                                          [](std::int64_t at, const Piece& piece) { return at < piece.end; });
                std::size_t done = 0;
                for (; done < count && p != pieces.end(); ++p) {
                    const auto at = static_cast<std::int64_t>(offset + done);
                    const auto n = std::min(count - done, static_cast<std::size_t>(p->end - at));
                    if (p->memory) {
                        std::memcpy(into + done, p->memory + (at - p->start), n);
                    } else {
                        for (std::size_t got = 0; got < n;) {
                            const ssize_t r = fileops::retryOnEINTR([&] {
                                return sys::pread(original, into + done + got, n - got,
                                                  p->from + (at - p->start) + static_cast<off_t>(got));
                            });
                            if (r < 0) return -1;
                            if (r == 0) return static_cast<std::int64_t>(done + got);
                            got += static_cast<std::size_t>(r);
                        }
                    }
                    done += n;
                }
                return static_cast<std::int64_t>(done);
            }};
}

}  // namespace varnelt::SafeReplace
