#include "photo_file/safe_replace.hpp"
#include "platform/exception_text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "photo_file/file_generations.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/sys_seam.hpp"
#include "platform/temporary_names.hpp"
#include "platform/uuid.hpp"

namespace varnelt::SafeReplace {

namespace fs = std::filesystem;

// ---- ActiveTemps

std::string ActiveTemps::key(const fs::path& path) {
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

std::string errnoText(int e) { return std::strerror(e); }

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
    void keep(File f) noexcept { kept_ = f; }

    // Success: every file of the clean-up list but a kept one is gone before the final folder sync.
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

// New bytes into a fresh temporary file with the photo's owner, mode and attributes, synced.
// Answers the new file's identity, by which it is known once it bears the photo's name.
fileops::OnDiskIdentity writeTemporary(const fs::path& temp, const fs::path& photo, std::span<const std::uint8_t> bytes,
                                       const Dates& dates, bool keepModificationDate, Attempt& call) {
    fileops::FileDescriptor fd = fileops::openFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (!fd) throw PhotoFileError::io("file temporaneo: " + errnoText(errno));
    call.addToCleanup(Attempt::File::temp);
    if (int e = fileops::writeAll(fd.get(), bytes)) throw PhotoFileError::io("scrittura: " + errnoText(e));
    {
        // Copied before the sync, so the owner, mode and attributes are as durable as the data.
        fileops::FileDescriptor source =
            fileops::openFile(photo, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (!source) throw PhotoFileError::io("copia di permessi e attributi: " + errnoText(errno));
        if (int e = fileops::copyMetadata(source.get(), fd.get()))
            throw PhotoFileError::io("copia di permessi e attributi: " + errnoText(e));
    }
    // Dated before it takes the photo's name: from then on any change of its size or date is
    // another program's save into it.
    setDates(temp, dates, keepModificationDate);
    if (int e = fileops::fullSync(fd.get())) throw PhotoFileError::io("sincronizzazione: " + errnoText(e));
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

// What one replacement works with once its names are chosen.
struct Names {
    const fs::path& photo;
    fs::path folder, temp, backup;
    fileops::OnDiskIdentity ours;  // the new file, once written
};

enum class Where { swapped, moved };

// Refuses a photo that must not or cannot be replaced.
void checkReplaceable(const Names& n, const struct stat& original, std::uint64_t newSize,
                      const std::optional<fileops::OnDiskIdentity>& expected) {
    if (!S_ISREG(original.st_mode) || original.st_nlink != 1) throw PhotoFileError::notRegularFile();
    if (expected && *expected != fileops::OnDiskIdentity::of(original)) throw PhotoFileError::changedOnDisk();
    if (fileops::isImmutableOrAppendOnly(n.photo) || sys::access(n.photo.c_str(), W_OK) != 0 ||
        sys::access(n.folder.c_str(), W_OK) != 0)
        throw PhotoFileError::readOnly();
    if (!enoughSpace(n.folder, newSize)) throw PhotoFileError::notEnoughSpace();
}

// Where the file system cannot exchange: a synced backup copy of exactly the checked original,
// then the temporary moved onto the photo. When that move fails and the photo is gone, the
// backup goes back (or is kept and named in the error).
void moveWithBackup(const Names& n, const struct stat& original, const Dates& originalDates, const MoveOperation& move,
                    Attempt& call) {
    const auto identity = fileops::OnDiskIdentity::of(original);
    if (!enoughSpace(n.folder, static_cast<std::uint64_t>(original.st_size))) throw PhotoFileError::notEnoughSpace();
    call.addToCleanup(Attempt::File::backup);
    {
        fileops::FileDescriptor source =
            fileops::openFile(n.photo, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (!source) throw PhotoFileError::io("copia dell'originale: " + errnoText(errno));
        // The copy is of exactly the file that was checked.
        struct stat st {};
        if (sys::fstat(source.get(), &st) != 0) throw PhotoFileError::io("copia dell'originale: " + errnoText(errno));
        if (fileops::OnDiskIdentity::of(st) != identity) throw PhotoFileError::changedOnDisk();
        if (int e = fileops::copyFileExclusive(source.get(), n.backup))
            throw PhotoFileError::io("copia dell'originale: " + errnoText(e));
    }
    syncBackup(n.backup);
    struct stat copied {};
    if (sys::lstat(n.backup.c_str(), &copied) != 0 || copied.st_size != original.st_size)
        throw PhotoFileError::io("copia dell'originale incompleta");
    // The backup's name is durable before the photo's name moves to the new bytes.
    (void)fileops::syncFolder(n.folder);
    checkUnchanged(n.photo, identity);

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

// Why the photo as read back is not the new bytes, or was rejected by verify; absent when good.
std::optional<std::string> rejection(const fs::path& photo, std::span<const std::uint8_t> newBytes,
                                     const VerifyOperation& verify) {
    try {
        std::vector<std::uint8_t> reread;
        if (fileops::readWholeFile(photo, reread) != 0) return "rilettura";
        if (!std::equal(reread.begin(), reread.end(), newBytes.begin(), newBytes.end()))
            return "i byte riletti non sono quelli scritti";
        try {
            verify(reread);
        } catch (...) { return describe(std::current_exception()); }
        return std::nullopt;
    } catch (...) {
        return "rilettura";  // no memory for the bytes read back
    }
}

// Whether the photo's name holds our file as we wrote it: another program's in-place save lands
// in our file once it bears the photo's name, and swapping that away would lose the save.
bool photoIsOurs(const Names& n) {
    struct stat st {};
    return sys::lstat(n.photo.c_str(), &st) == 0 && fileops::OnDiskIdentity::of(st) == n.ours;
}

// After the exchange the temporary's name holds what the exchange took out. Anything but the
// original as checked (a save by rename just before the exchange, or one written into the old
// file since) goes back under the photo's name, our file is dropped and the caller hears
// changedOnDisk; when that cannot be done, their file is kept beside the photo and named.
void keepTheirs(const Names& n, const fileops::OnDiskIdentity& original, const SwapOperation& swap, Attempt& call) {
    struct stat out {};
    if (sys::lstat(n.temp.c_str(), &out) != 0) {
        // Gone (nothing of anyone's there), or not to be looked at: then it is taken for the
        // original that was checked just before the exchange.
        return;
    }
    if (fileops::OnDiskIdentity::of(out) == original) return;
    if (photoIsOurs(n) && tryOperation(swap, n.temp, n.photo)) {
        (void)fileops::syncFolder(n.folder);
        throw PhotoFileError::changedOnDisk();
    }
    call.keep(Attempt::File::temp);
    throw PhotoFileError::originalKept(n.temp.string(), "il file è cambiato sul disco");
}

// Puts the original back under the photo's name after a rejected result, and throws.
[[noreturn]] void restore(const Names& n, Where where, const Dates& originalDates, const SwapOperation& swap,
                          const MoveOperation& move, Attempt& call, const std::string& why) {
    // Whatever stands under the name now and is not our file is another program's: it stays.
    bool back = photoIsOurs(n);
    if (back)
        back = where == Where::swapped ? tryOperation(swap, n.temp, n.photo) : tryOperation(move, n.backup, n.photo);
    if (!back) {
        call.keep(where == Where::swapped ? Attempt::File::temp : Attempt::File::backup);
        throw PhotoFileError::originalKept((where == Where::swapped ? n.temp : n.backup).string(), why);
    }
    (void)fileops::syncFolder(n.folder);
    setDates(n.photo, originalDates, true);
    throw PhotoFileError::verificationFailed(why);
}

}  // namespace

void replace(const fs::path& photo, std::span<const std::uint8_t> newBytes, bool keepModificationDate,
             const SwapOperation& swap, const MoveOperation& move, const VerifyOperation& verify,
             const std::optional<fileops::OnDiskIdentity>& expected) {
    Names n{photo, photo.has_parent_path() ? photo.parent_path() : fs::path("."), {}, {}, {}};
    const std::string name = photo.filename().string();

    struct stat original {};
    if (sys::lstat(photo.c_str(), &original) != 0) throw PhotoFileError::io("file non trovato");

    Attempt call(photo);
    checkReplaceable(n, original, newBytes.size(), expected);
    const auto identity = fileops::OnDiskIdentity::of(original);
    const Dates originalDates{original.st_atim, original.st_mtim};

    n.temp = n.folder / TemporaryNames::photoTemporary(name, freshTag());
    n.backup = n.folder / TemporaryNames::photoBackup(name, freshTag());
    call.registerTemps(n.temp, n.backup);

    n.ours = writeTemporary(n.temp, photo, newBytes, originalDates, keepModificationDate, call);

    // Another program's save since the bytes were read (or during our write) must not be lost.
    checkUnchanged(photo, identity);

    Where where = Where::swapped;
    if (tryOperation(swap, n.temp, photo)) {
        keepTheirs(n, identity, swap, call);
    } else {
        moveWithBackup(n, original, originalDates, move, call);
        where = Where::moved;
    }

    (void)fileops::syncFolder(n.folder);

    // From here the original lies beside the photo: whatever goes wrong, it goes back.
    if (auto why = rejection(photo, newBytes, verify)) restore(n, where, originalDates, swap, move, call, *why);

    // A save into the old file since the exchange is not deleted with it.
    if (where == Where::swapped) keepTheirs(n, identity, swap, call);
    call.cleanUpNow();
    (void)fileops::syncFolder(n.folder);
}

void replace(const fs::path& photo, std::span<const std::uint8_t> newBytes, const VerifyOperation& verify,
             const std::optional<fileops::OnDiskIdentity>& expected) {
    replace(photo, newBytes, false, swapFiles, moveFile, verify, expected);
}

}  // namespace varnelt::SafeReplace
