#pragma once
// Where the XMP sidecar of a RAW or HEIF photo lives: "<base>.xmp" or "<name>.<ext>.xmp" in any
// letter case, beside the photo, found as it is spelled on disk. Nothing here throws: a file
// system error counts as the file not being there.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt::Sidecar {

using Path = std::filesystem::path;

// The 24 lower-case RAW extensions (DNG is written inside, so it is not one of them).
const std::set<std::string>& rawExtensions();
const std::set<std::string>& heifExtensions();

bool isRaw(const Path& photo);
bool isHeif(const Path& photo);
bool needsSidecar(const Path& photo);
bool isJpegOrTiff(const Path& photo);
// Not RAW itself, with a RAW file of the same base name beside it.
bool hasRawTwin(const Path& photo);
// hasRawTwin, or a JPEG or TIFF with a DNG of the same base name beside it.
bool hasRawOrDngTwin(const Path& photo);

// The existing sidecar, "<base>.xmp" first, then "<name>.<ext>.xmp", spelled as on disk.
std::optional<Path> existing(const Path& photo);
// The sidecar to read and write: the existing "<base>.xmp" as spelled on disk, else a new
// "<base>.xmp". Always in the photo's folder; creates nothing.
Path url(const Path& photo);
// The existing sidecars of the RAW and HEIF photos among the given ones, listing each folder once.
// A HEIF photo with a RAW twin is left out: the sidecar belongs to the RAW file.
std::map<Path, Path> existingAll(const std::vector<Path>& photos);
// An existing file of that name in the folder, spelled as on disk; names beginning with "._"
// (resource forks copied from other systems) are never matched.
std::optional<Path> match(std::string_view name, const Path& folder);

// The file-system questions the lookups ask. The real ones stand in for the on-disk spelling
// and the volume case sensitivity of the original platform: a directory scan, and a probe that
// writes nothing (the folder's case-folding flag, then a lookup of a folder name with its
// letter case flipped). Tests install their own to stand for volumes this machine cannot mount.
class FileQueries {
public:
    virtual ~FileQueries() = default;
    // lstat: something of that name is there (a final link is not followed).
    virtual bool lexists(const Path& path) const;
    // stat: the name leads to something (links followed).
    virtual bool exists(const Path& path) const;
    // The last component of an existing path as spelled in its folder; absent when unreadable.
    virtual std::optional<std::string> spelling(const Path& path) const;
    // Whether names in the folder are told apart by letter case; absent when that cannot be told.
    virtual std::optional<bool> caseSensitive(const Path& folder) const;
    // The entry names of the folder in listing order; an error gives none.
    virtual std::vector<std::string> list(const Path& folder) const;

    static const FileQueries& real();
};

// Installs the queries every lookup uses; nullptr restores the real ones.
void setFileQueries(const FileQueries* queries);

}  // namespace varnelt::Sidecar
