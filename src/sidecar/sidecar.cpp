/*
 * Finds the .xmp file beside a photo and sorts photos into RAW, HEIF and JPEG or TIFF by
 * extension. A lookup for one photo goes through match, which asks for up to two likely spellings
 * directly and lists the folder only when they miss. existingAll answers for many photos from an
 * index it builds with one listing of each folder. These lookups reach the disk through queries(),
 * so a FileQueries installed with setFileQueries changes the answers of them all; that pointer is
 * the only changeable state kept between calls.
 */
#include "sidecar/sidecar.hpp"

#include <atomic>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"
#include "platform/text_list.hpp"
#include "platform/unicode.hpp"

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace varnelt::Sidecar {

namespace {

// Borrowed, not owned: the installed object has to outlive every lookup still using it. Null
// stands for the real queries.
std::atomic<const FileQueries*> installedQueries{nullptr};

const FileQueries& queries() {
    // The acquire pairs with the release in setFileQueries, so a thread that sees the new pointer
    // also sees the object behind it fully built.
    const FileQueries* q = installedQueries.load(std::memory_order_acquire);
    return q ? *q : FileQueries::real();
}

struct NameParts {
    std::string stem;
    std::string extension;  // without the dot; empty when there is none
};

// The extension is the text after the last dot, unless that dot leads the name or ends it.
NameParts split(const std::string& name) {
    // In "a.b.CR2" the last dot is at 3, giving "a.b" and "CR2". ".hidden" (dot at 0) and "IMG."
    // (dot at 3, size 4) come back whole with an empty extension.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string lowerExtension(const Path& photo) {
    return unicode::lowercased(split(photo.filename().string()).extension);
}

// The folder of a bare file name is the working folder.
Path folderOrDot(const Path& folder) { return folder.empty() ? Path(".") : folder; }

bool startsWithResourceFork(std::string_view name) { return name.substr(0, 2) == "._"; }

// The path without its extension: IMG_1.CR2 -> IMG_1.
Path base(const Path& photo) { return photo.parent_path() / split(photo.filename().string()).stem; }

// Plain appending keeps dots that belong to the base: "a.b" with ".dng" gives "a.b.dng", where
// replace_extension would drop the ".b".
Path withSuffix(const Path& p, std::string_view suffix) {
    Path out = p;
    out += std::string(suffix);
    return out;
}

// Inode numbers are unique only within one device, so both have to agree.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name with every ASCII letter's case flipped; every case-insensitive file system folds ASCII.
std::string flipAsciiCase(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Whether looking up `name` in `parent` with flipped case reaches the same file as `st`:
// true (folded), false (told apart), absent (no letters to flip, or the lookup failed oddly).
std::optional<bool> foldsCase(const Path& parent, const std::string& name, const struct stat& st) {
    const std::string flipped = flipAsciiCase(name);
    if (flipped == name) return std::nullopt;
    struct stat other {};
    // Finding something under the flipped name is not enough: a case-sensitive folder can hold
    // both IMG_1.xmp and img_1.XMP as separate files.
    if (::lstat((parent / flipped).c_str(), &other) == 0) return sameFile(st, other);
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::nullopt;
}

class RealQueries final : public FileQueries {};

}  // namespace

bool FileQueries::lexists(const Path& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool FileQueries::exists(const Path& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> FileQueries::spelling(const Path& path) const {
    const std::string name = path.filename().string();
    const Path parent = folderOrDot(path.parent_path());
    struct stat st {};
    if (name.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    // On a case-sensitive folder the name that was found is the name on disk; only a folder that
    // folds case needs a scan for the entry's own spelling.
    auto folds = foldsCase(parent, name, st);
    // A name without ASCII letters, such as "001", cannot be probed by flipping, so the folder
    // itself is asked.
    if (!folds) {
        auto sensitive = caseSensitive(parent);
        folds = sensitive ? std::optional<bool>(!*sensitive) : std::nullopt;
    }
    // An empty optional does not equal false, so a folder whose behaviour is unknown goes on to
    // the scan as a folding one does.
    if (folds == false) return name;
    const std::string lowered = unicode::lowercased(name);
    for (const auto& entry : list(parent)) {
        // The lower-cased comparison only narrows the candidates and saves an lstat for the
        // others; the inode comparison decides.
        if (unicode::lowercased(entry) != lowered) continue;
        struct stat es {};
        if (::lstat((parent / entry).c_str(), &es) == 0 && sameFile(es, st)) return entry;
    }
    return std::nullopt;
}

std::optional<bool> FileQueries::caseSensitive(const Path& folder) const {
    // ext4 and f2fs fold case per folder, marked by an inode flag.
    const Path dir = folderOrDot(folder);
    if (const auto fd = fileops::openFile(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK)) {
        int flags = 0;
        // Only a set flag settles the question. A clear flag or a failed ioctl leaves the volume
        // as a whole still to be probed.
        if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (static_cast<unsigned>(flags) & FS_CASEFOLD_FL) != 0)
            return false;
    }
    // Other volumes (FAT, exFAT, SMB shares) fold case throughout: look up the folder, or the
    // first ancestor on the same volume with a letter in its name, with its case flipped.
    std::error_code ec;
    // Resolving links and relative parts first makes parent_path give the folder that really holds
    // each name.
    Path p = std::filesystem::canonical(dir, ec);
    if (ec) return std::nullopt;
    struct stat folderStat {};
    if (::stat(p.c_str(), &folderStat) != 0) return std::nullopt;
    // For /photos/Trip/2024 the name "2024" has no letters to flip, so the loop climbs and probes
    // "Trip" inside /photos. It ends at the root, which has no name of its own.
    while (p.has_relative_path()) {
        const Path parent = p.parent_path();
        struct stat parentStat {
        }, st{};
        // A mount point's name is looked up in the volume above it, so its case behaviour would
        // say nothing about the folder asked for.
        if (::lstat(parent.c_str(), &parentStat) != 0 || parentStat.st_dev != folderStat.st_dev) break;
        if (::lstat(p.c_str(), &st) != 0) break;
        if (auto folds = foldsCase(parent, p.filename().string(), st)) return !*folds;
        p = parent;
    }
    return std::nullopt;
}

std::vector<std::string> FileQueries::list(const Path& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folderOrDot(folder), ec), end;
    // Passing ec keeps opening and advancing from throwing. The loop stops at the first error with
    // the names read up to then.
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    return names;
}

const FileQueries& FileQueries::real() {
    static const RealQueries instance;
    return instance;
}

void setFileQueries(const FileQueries* q) { installedQueries.store(q, std::memory_order_release); }

const std::set<std::string>& rawExtensions() {
    static const std::set<std::string> set = {"arw", "sr2", "srf", "cr2", "cr3", "crw", "nef", "nrw",
                                              "raf", "orf", "rw2", "rwl", "pef", "3fr", "fff", "iiq",
                                              "srw", "x3f", "erf", "mef", "mos", "kdc", "dcr", "mrw"};
    return set;
}

const std::set<std::string>& heifExtensions() {
    static const std::set<std::string> set = {"heic", "heif", "hif"};
    return set;
}

bool isRaw(const Path& photo) { return rawExtensions().count(lowerExtension(photo)) != 0; }

bool isHeif(const Path& photo) { return heifExtensions().count(lowerExtension(photo)) != 0; }

bool needsSidecar(const Path& photo) { return isRaw(photo) || isHeif(photo); }

bool isJpegOrTiff(const Path& photo) {
    const std::string ext = lowerExtension(photo);
    return ext == "jpg" || ext == "jpeg" || ext == "tif" || ext == "tiff";
}

// Asks up to 48 questions, each of the 24 extensions in all lower and all upper case, with the
// base name spelled as in the photo. A link leading nowhere does not count, because exists follows
// links.
bool hasRawTwin(const Path& photo) {
    if (isRaw(photo)) return false;
    const Path b = base(photo);
    const auto& fs = queries();
    for (const auto& ext : rawExtensions()) {
        if (fs.exists(withSuffix(b, concatenated({".", ext})))) return true;
        if (fs.exists(withSuffix(b, concatenated({".", unicode::uppercased(ext)})))) return true;
    }
    return false;
}

// A DNG counts only beside a JPEG or TIFF, so a HEIF photo with nothing but a DNG next to it has
// no twin here.
bool hasRawOrDngTwin(const Path& photo) {
    if (hasRawTwin(photo)) return true;
    if (!isJpegOrTiff(photo)) return false;
    const Path b = base(photo);
    return queries().exists(withSuffix(b, ".dng")) || queries().exists(withSuffix(b, ".DNG"));
}

std::optional<Path> match(std::string_view name, const Path& folder) {
    if (name.empty() || startsWithResourceFork(name)) return std::nullopt;
    const auto& fs = queries();
    const std::string asked(name);
    const NameParts parts = split(asked);
    std::vector<std::string> tries;
    if (parts.extension.empty()) {
        tries.push_back(asked);
    } else {
        // For "IMG_1.xmp" this asks for IMG_1.xmp and then IMG_1.XMP, which usually spares listing
        // the folder. The stem keeps the case it was asked in.
        tries.push_back(parts.stem + "." + unicode::lowercased(parts.extension));
        tries.push_back(parts.stem + "." + unicode::uppercased(parts.extension));
    }
    for (const auto& candidate : tries) {
        const Path p = folder / candidate;
        if (!fs.lexists(p)) continue;
        // A folding folder answers to either candidate whatever the entry is called, so the disk
        // spelling is fetched; the candidate serves when that cannot be read.
        return folder / fs.spelling(p).value_or(candidate);
    }
    // On a folder known to fold case the direct lookups would already have reached a variant, so
    // listing adds nothing. An unknown answer still leads to the scan.
    if (fs.caseSensitive(folder) == false) return std::nullopt;
    const std::string lowered = unicode::lowercased(asked);
    for (const auto& entry : fs.list(folder)) {
        if (startsWithResourceFork(entry)) continue;
        if (unicode::lowercased(entry) == lowered) return folder / entry;
    }
    return std::nullopt;
}

std::optional<Path> existing(const Path& photo) {
    const Path folder = photo.parent_path();
    const std::string name = photo.filename().string();
    if (auto found = match(split(name).stem + ".xmp", folder)) return found;
    return match(name + ".xmp", folder);
}

// Unlike existing, this ignores the longer form: with only IMG_1.CR2.xmp present, the path
// returned for IMG_1.CR2 is a new IMG_1.xmp.
Path url(const Path& photo) {
    const Path folder = photo.parent_path();
    const std::string stem = split(photo.filename().string()).stem;
    if (auto found = match(stem + ".xmp", folder)) return *found;
    return folder / (stem + ".xmp");
}

std::map<Path, Path> existingAll(const std::vector<Path>& photos) {
    struct FolderIndex {
        std::unordered_map<std::string, std::string> sidecars;  // lower-cased name -> listed name
        std::unordered_set<std::string> rawBases;               // lower-cased base names of RAW files
    };
    std::map<Path, FolderIndex> cache;
    std::map<Path, Path> result;
    for (const auto& photo : photos) {
        const bool heif = isHeif(photo);
        if (!heif && !isRaw(photo)) continue;
        const Path folder = photo.parent_path();
        auto it = cache.find(folder);
        // A folder that cannot be listed gets an empty index, which is cached too, so it is not
        // tried again for its next photo.
        if (it == cache.end()) {
            FolderIndex index;
            for (const auto& entry : queries().list(folder)) {
                if (startsWithResourceFork(entry)) continue;
                const std::string lowered = unicode::lowercased(entry);
                // The size test comes first because size() - 4 would wrap around on a shorter
                // name.
                if (lowered.size() >= 4 && lowered.compare(lowered.size() - 4, 4, ".xmp") == 0)
                    index.sidecars.emplace(lowered, entry);  // the first of two case variants wins
                const NameParts parts = split(entry);
                if (rawExtensions().count(unicode::lowercased(parts.extension)) != 0)
                    index.rawBases.insert(unicode::lowercased(parts.stem));
            }
            it = cache.emplace(folder, std::move(index)).first;
        }
        const FolderIndex& index = it->second;
        const std::string name = photo.filename().string();
        const std::string lowerBase = unicode::lowercased(split(name).stem);
        // The RAW twin is looked for in the folder listing, so it counts even when it is not among
        // the given photos.
        if (heif && index.rawBases.count(lowerBase) != 0) continue;
        auto found = index.sidecars.find(lowerBase + ".xmp");
        // The shorter form is tried first, the same order of preference as in existing.
        if (found == index.sidecars.end()) found = index.sidecars.find(unicode::lowercased(name) + ".xmp");
        if (found != index.sidecars.end()) result.emplace(photo, folder / found->second);
    }
    return result;
}

}  // namespace varnelt::Sidecar
