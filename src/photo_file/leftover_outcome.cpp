#include "photo_file/leftover_outcome.hpp"
#include "platform/exception_text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "photo_file/bytes.hpp"
#include "photo_file/iso_boxes.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/png_chunks.hpp"
#include "photo_file/safe_replace.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/sys_seam.hpp"
#include "platform/temporary_names.hpp"
#include "vocabulary/photo_file_lock.hpp"

namespace varnelt {

namespace fs = std::filesystem;

namespace {

using TemporaryNames::backupMarker;
using TemporaryNames::marker;
constexpr double sidecarTemporaryAge = 60.0;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isEightHex(std::string_view s) { return s.size() == 8 && std::all_of(s.begin(), s.end(), isHex); }

std::string lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isSidecarName(std::string_view photoName) { return lowercase(photoName).ends_with(".xmp"); }

std::string describe(std::exception_ptr error) { return exceptionText(error, "errore sconosciuto"); }

// Runs the trash operation; the reason when it failed.
std::optional<std::string> moveToTrash(const LeftoverOutcome::TrashOperation& trash, const fs::path& item) {
    try {
        trash(item);
        return std::nullopt;
    } catch (...) { return describe(std::current_exception()); }
}

// What lstat says about a path: absent, a regular file, something else, or not knowable.
enum class Kind { absent, regular, other, unknown };

Kind kindOf(const fs::path& p, struct stat* out = nullptr, int* error = nullptr) {
    struct stat st {};
    if (sys::lstat(p.c_str(), &st) != 0) {
        if (error) *error = errno;
        return errno == ENOENT ? Kind::absent : Kind::unknown;
    }
    if (out) *out = st;
    return S_ISREG(st.st_mode) ? Kind::regular : Kind::other;
}

// The whole file, opened without following a link or waiting on a pipe; 0 or an errno value.
int readRegularFile(const fs::path& p, std::vector<std::uint8_t>& out) {
    out.clear();
    fileops::FileDescriptor fd = fileops::openFile(p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!fd) return errno;
    struct stat st {};
    if (sys::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    return fileops::readAll(fd.get(), out, fileops::sizeHint(st));
}

double secondsSince(const struct timespec& then) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec - then.tv_sec) + static_cast<double>(now.tv_nsec - then.tv_nsec) / 1e9;
}

bool tiffIntact(const Bytes& bytes) {
    const std::int64_t size = bytes.count();
    TIFFStructure s(bytes, 0);
    static constexpr std::pair<std::uint16_t, std::uint16_t> pairs[] = {
        {TIFFTag::stripOffsets, TIFFTag::stripByteCounts},
        {TIFFTag::tileOffsets, TIFFTag::tileByteCounts},
        {TIFFTag::jpegInterchangeFormat, TIFFTag::jpegInterchangeFormatLength},
    };
    for (const auto& ifd : s.ifds) {
        if (ifd.offset + 2 + 12 * static_cast<std::int64_t>(ifd.entries.size()) + 4 > size) return false;
        for (auto [offsetTag, lengthTag] : pairs) {
            const auto* offsets = ifd.entry(offsetTag);
            const auto* lengths = ifd.entry(lengthTag);
            if (!offsets || !lengths) continue;
            // A list of offsets or counts that itself lies past the end is a file cut short,
            // even though no value can be read from it.
            for (const auto* e : {offsets, lengths})
                if ((e->type == 3 || e->type == 4) && !e->valueOffset) return false;
            auto o = s.integers(*offsets);
            auto l = s.integers(*lengths);
            for (std::size_t i = 0; i < std::min(o.size(), l.size()); ++i)
                if (static_cast<std::int64_t>(o[i]) + static_cast<std::int64_t>(l[i]) > size) return false;
        }
    }
    return true;
}

// Whether the first image is whole: its segments, then every scan's coded data (where FF is
// followed by 00, a restart marker or fill) and the segments between the scans, up to the end
// marker. What follows it is not looked at: phones put a video or a second image there.
bool jpegIntact(const Bytes& bytes) {
    const auto segments = JPEGSegments::parse(bytes);
    const std::span<const std::uint8_t> data = bytes.data();
    const std::size_t size = data.size();
    std::size_t at = segments.empty() ? 2 : static_cast<std::size_t>(segments.back().end);
    bool scanned = false;
    while (at + 1 < size) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = data[at + 1];
        if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xD9) return scanned;
        scanned = scanned || marker == 0xDA;
        // A segment between scans (tables, a further scan's header): it has a length.
        if (at + 3 >= size) return false;
        const std::size_t length = (std::size_t{data[at + 2]} << 8) | data[at + 3];
        if (length < 2) return false;
        at += 2 + length;
    }
    return false;
}

bool pngIntact(const Bytes& bytes) {
    auto chunks = PNGChunks::chunks(bytes);
    if (chunks.empty()) return false;
    const auto& last = chunks.back();
    return last.type == "IEND" && last.offset + 8 + static_cast<std::int64_t>(last.length) + 4 == bytes.count();
}

bool isoIntact(const Bytes& bytes) {
    auto boxes = ISOBoxes::boxes(bytes, 0, bytes.count());
    return !boxes.empty() && boxes.back().end() == bytes.count();
}

bool rafIntact(const Bytes& bytes) {
    const std::int64_t size = bytes.count();
    if (size < 92) return false;
    std::int64_t jpegOffset = *bytes.uint32(84, true);
    std::int64_t jpegLength = *bytes.uint32(88, true);
    if (jpegOffset + jpegLength > size) return false;
    if (size < 108) return true;
    std::int64_t rawOffset = *bytes.uint32(100, true);
    if (rawOffset == 0) return true;
    return rawOffset + static_cast<std::int64_t>(*bytes.uint32(104, true)) <= size;
}

std::int64_t nanoseconds(const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// How far apart the two change times that one exchange gives may lie: the kernel stamps the two
// files one after the other, a clock tick apart at most.
constexpr std::int64_t exchangeSpread = 50'000'000;

// Why a photo temporary beside an intact photo may hold another program's save that is newer
// than the photo, or nothing when it cannot. The exchange leaves the photo's old file under the
// temporary's name with the change time it gives the photo too, and a program that had opened
// the photo writes into that old file whenever it saves. Only change and birth times count: a
// touch (utimensat) sets the other times to anything, but moves the change time of what it
// touches to now. So the old file goes only while neither it nor the photo has changed since the
// exchange: a later change of the photo would hide one of the old file. A temporary made after
// the photo last changed was never the photo. What cannot be told is taken to be such a save.
std::optional<std::string> mayHoldALaterSave(const fs::path& leftover, const fs::path& photo) {
    const std::string laterThanThePhoto =
        "temporaneo cambiato dopo la foto, forse salvato da un'altra app: lasciati tutti e due";
    constexpr unsigned wanted = STATX_BTIME | STATX_CTIME | STATX_MTIME;
    struct statx l {
    }, p{};
    if (::statx(AT_FDCWD, leftover.c_str(), AT_SYMLINK_NOFOLLOW, wanted, &l) != 0 ||
        ::statx(AT_FDCWD, photo.c_str(), AT_SYMLINK_NOFOLLOW, wanted, &p) != 0)
        return laterThanThePhoto;
    constexpr unsigned times = STATX_CTIME | STATX_MTIME;
    if ((l.stx_mask & times) != times || (p.stx_mask & times) != times) return laterThanThePhoto;
    const auto photoChanged = nanoseconds(p.stx_ctime);
    if ((l.stx_mask & STATX_BTIME) && nanoseconds(l.stx_btime) >= photoChanged) return std::nullopt;
    const auto leftoverChanged = nanoseconds(l.stx_ctime);
    if (leftoverChanged > photoChanged || nanoseconds(l.stx_mtime) > nanoseconds(p.stx_mtime)) return laterThanThePhoto;
    if (photoChanged - leftoverChanged > exchangeSpread)
        return "foto cambiata dopo lo scambio, il temporaneo forse salvato da un'altra app: lasciati tutti e due";
    return std::nullopt;
}

struct Candidate {
    std::string name;
    std::string photoName;
};

bool backupFirstOrder(const std::string& a, const std::string& b) {
    bool ab = a.find(backupMarker) != std::string::npos;
    bool bb = b.find(backupMarker) != std::string::npos;
    if (ab != bb) return ab;
    return a < b;
}

void settleSidecarTemporary(const fs::path& leftover, const fs::path& sidecar, std::vector<LeftoverOutcome>& outcomes,
                            const LeftoverOutcome::TrashOperation& trash) {
    using Action = LeftoverOutcome::Action;
    struct stat st {};
    Kind kind = kindOf(leftover, &st);
    if (kind == Kind::absent || kind == Kind::unknown) return;
    if (kind == Kind::other) {
        outcomes.push_back(
            {sidecar, leftover, Action::unresolved, "temporaneo XMP che non è un file normale: lasciato com'è"});
        return;
    }
    if (secondsSince(st.st_mtim) <= sidecarTemporaryAge) return;
    bool sidecarThere = kindOf(sidecar) != Kind::absent;
    if (auto why = moveToTrash(trash, leftover)) {
        outcomes.push_back({sidecar, leftover, Action::unresolved, "temporaneo XMP non spostato nel Cestino: " + *why});
        return;
    }
    outcomes.push_back(
        {sidecar, leftover, Action::trashedLeftover,
         sidecarThere ? "temporaneo XMP nel Cestino, l'XMP c'è" : "temporaneo XMP nel Cestino, l'XMP non c'era"});
}

}  // namespace

std::string_view toText(LeftoverOutcome::Action action) {
    switch (action) {
    case LeftoverOutcome::Action::trashedLeftover: return "trashedLeftover";
    case LeftoverOutcome::Action::recovered: return "recovered";
    case LeftoverOutcome::Action::unresolved: return "unresolved";
    }
    return "unresolved";
}

std::optional<LeftoverOutcome::Action> leftoverActionFromText(std::string_view text) {
    for (auto a : {LeftoverOutcome::Action::trashedLeftover, LeftoverOutcome::Action::recovered,
                   LeftoverOutcome::Action::unresolved})
        if (toText(a) == text) return a;
    return std::nullopt;
}

void to_json(nlohmann::json& j, LeftoverOutcome::Action action) { j = std::string(toText(action)); }

void from_json(const nlohmann::json& j, LeftoverOutcome::Action& action) {
    auto parsed = leftoverActionFromText(j.get<std::string>());
    if (!parsed) throw nlohmann::json::other_error::create(501, "unknown leftover action " + j.dump(), &j);
    action = *parsed;
}

bool LeftoverOutcome::classify(std::string_view rest, std::string_view photoName) {
    if (isEightHex(rest)) return true;
    if (rest.starts_with(TemporaryNames::backupTag) && isEightHex(rest.substr(TemporaryNames::backupTag.size())))
        return true;
    return isSidecarName(photoName) && rest.ends_with(TemporaryNames::smallFileSuffix) && !rest.starts_with("tmp-") &&
           !rest.starts_with("parcheggio-");
}

bool LeftoverOutcome::isIntact(std::span<const std::uint8_t> data) {
    try {
        auto format = sniffPhotoFormat(data);
        if (!format) return false;
        Bytes bytes = Bytes::borrowing(data);
        switch (*format) {
        case PhotoFormat::tiff: return tiffIntact(bytes);
        case PhotoFormat::jpeg: return jpegIntact(bytes);
        case PhotoFormat::png: return pngIntact(bytes);
        case PhotoFormat::cr3:
        case PhotoFormat::heif: return isoIntact(bytes);
        case PhotoFormat::raf: return rafIntact(bytes);
        }
        return false;
    } catch (...) { return false; }
}

void LeftoverOutcome::backupsFirst(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), backupFirstOrder);
}

void LeftoverOutcome::decide(const fs::path& leftover, const fs::path& photo, std::vector<LeftoverOutcome>& outcomes,
                             const fs::path& folder, const TrashOperation& trash) {
    auto record = [&](Action action, std::string detail) {
        outcomes.push_back({photo, leftover, action, std::move(detail)});
    };

    // Names come from the user's folder: ".sub.varnelt-0A1B2C3D" would make a subfolder the
    // "photo", and a leftover may be a folder or a link itself. Only regular files are moved.
    if (kindOf(leftover) == Kind::other) {
        record(Action::unresolved, "temporaneo che non è un file normale: lasciato com'è");
        return;
    }
    const std::string photoName = photo.filename().string();
    int photoError = 0;
    Kind photoKind = kindOf(photo, nullptr, &photoError);
    if (photoName.empty() || photoName == "." || photoName == ".." || photoKind == Kind::other) {
        record(Action::unresolved, "la foto non è un file normale: temporaneo lasciato com'è");
        return;
    }

    std::vector<std::uint8_t> bytes;
    bool leftoverComplete = readRegularFile(leftover, bytes) == 0 && isIntact(bytes);
    const std::size_t leftoverSize = bytes.size();

    if (photoKind != Kind::absent) {
        // A photo that cannot be read is not a damaged photo: it stays, and so does the leftover.
        int error = photoKind == Kind::unknown ? photoError : readRegularFile(photo, bytes);
        if (error) {
            record(Action::unresolved,
                   std::string("foto non leggibile, temporaneo lasciato com'è: ") + std::strerror(error));
            return;
        }
        if (isIntact(bytes)) {
            if (leftover.filename().string().find(backupMarker) == std::string::npos) {
                if (auto why = mayHoldALaterSave(leftover, photo)) {
                    record(Action::unresolved, std::move(*why));
                    return;
                }
            }
            if (auto why = moveToTrash(trash, leftover))
                record(Action::unresolved, "temporaneo non spostato nel Cestino: " + *why);
            else record(Action::trashedLeftover, "foto integra, temporaneo nel Cestino");
            return;
        }
        if (!leftoverComplete) {
            record(Action::unresolved, "foto e temporaneo tutti e due non integri");
            return;
        }
        // A shorter leftover may be cut short in a way the walk cannot see (a trailer): the
        // longer photo is not given up for it.
        if (leftoverSize < bytes.size()) {
            record(Action::unresolved, "temporaneo più corto della foto non integra: lasciati tutti e due");
            return;
        }
        if (auto why = moveToTrash(trash, photo)) {
            record(Action::unresolved, "foto troncata non spostata nel Cestino: " + *why);
            return;
        }
        if (sys::rename(leftover.c_str(), photo.c_str()) != 0) {
            record(Action::unresolved,
                   std::string("foto troncata nel Cestino, temporaneo non rinominato: ") + std::strerror(errno));
            return;
        }
        (void)fileops::syncFolder(folder);
        record(Action::recovered, "foto troncata (nel Cestino), rimessa dal temporaneo");
        return;
    }

    if (!leftoverComplete) {
        record(Action::unresolved, "foto mancante e temporaneo non integro");
        return;
    }
    if (sys::rename(leftover.c_str(), photo.c_str()) != 0) {
        record(Action::unresolved, std::string("foto mancante, temporaneo non rinominato: ") + std::strerror(errno));
        return;
    }
    (void)fileops::syncFolder(folder);
    record(Action::recovered, "foto mancante, rimessa dal temporaneo");
}

std::vector<LeftoverOutcome> LeftoverOutcome::scan(const fs::path& folder, const fs::path& lockFolder,
                                                   const TrashOperation& trash) {
    std::vector<LeftoverOutcome> outcomes;
    std::vector<Candidate> candidates;
    try {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return outcomes;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (!name.starts_with('.')) continue;
            auto at = name.rfind(marker);
            if (at == std::string::npos) continue;
            std::string photoName = at >= 1 ? name.substr(1, at - 1) : std::string();
            std::string rest = name.substr(at + marker.size());
            if (photoName.empty() || !classify(rest, photoName)) continue;
            if (SafeReplace::activeTemps().contains(folder / name)) continue;
            candidates.push_back({std::move(name), std::move(photoName)});
        }
        // A listing that breaks off part way still settles what it found.
    } catch (...) {}
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return backupFirstOrder(a.name, b.name); });

    for (const auto& c : candidates) {
        const fs::path photo = folder / c.photoName;
        const fs::path leftover = folder / c.name;
        try {
            if (isSidecarName(c.photoName)) {
                settleSidecarTemporary(leftover, photo, outcomes, trash);
                continue;
            }
            PhotoFileLock::run(photo, lockFolder, 0, [&](bool timedOut) {
                if (timedOut)
                    outcomes.push_back({photo, leftover, Action::unresolved,
                                        "foto in scrittura in un'altra app: si guarda la prossima volta"});
                else decide(leftover, photo, outcomes, folder, trash);
            });
        } catch (...) {
            // Only running out of memory gets here; the leftover stays for the next scan.
            outcomes.push_back({photo, leftover, Action::unresolved,
                                "temporaneo lasciato com'è: " + describe(std::current_exception())});
        }
    }
    return outcomes;
}

}  // namespace varnelt
