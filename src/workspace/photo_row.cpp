#include "workspace/photo_row.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "credit/credit_photo.hpp"
#include "credit/photo_facts.hpp"
#include "platform/dates.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar.hpp"
#include "vocabulary/casa_comune.hpp"
#include "workspace/failure_text.hpp"
#include "workspace/worker_pool.hpp"

namespace varnelt::workspace {

namespace fs = std::filesystem;

PhotoRow PhotoRow::make(const fs::path& url, std::int64_t number, std::int64_t total,
                        const std::optional<TimeZone>& zone) {
    PhotoRow row;
    row.url = url;
    row.target = CreditTarget::of(url);
    row.facts.fileName = deletingPathExtension(url.filename()).string();
    row.facts.number = number;
    row.facts.total = total;
    row.facts.timeZone = zone ? *zone : TimeZone::current();
    return row;
}

std::optional<int> PhotoRow::shotYear() const {
    if (!facts.date) return std::nullopt;
    return dates::civil(*facts.date, facts.timeZone).year;
}

const std::set<std::string>& photoExtensions() {
    static const std::set<std::string> all = [] {
        std::set<std::string> set = Sidecar::rawExtensions();
        set.insert(Sidecar::heifExtensions().begin(), Sidecar::heifExtensions().end());
        set.insert({"jpg", "jpeg", "tif", "tiff", "dng"});
        return set;
    }();
    return all;
}

namespace {

// The last component of a path's text, trailing slashes left out, without copying it.
std::string_view lastName(const fs::path& path) {
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    const auto slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

}  // namespace

bool isPhoto(const fs::path& file) {
    // pathExtension's rule, read in place: listing a large folder asks this of every entry.
    const std::string_view name = lastName(file);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    return photoExtensions().contains(unicode::lowercased(name.substr(dot + 1)));
}

namespace {

bool isHiddenName(const fs::path& entry) {
    const std::string_view name = lastName(entry);
    return !name.empty() && name.front() == '.';
}

// The folder's own entries that are not hidden, in listing order; absent when it cannot be listed.
std::optional<std::vector<fs::directory_entry>> visibleEntries(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        if (!isHiddenName(it->path())) entries.push_back(*it);
    }
    if (error) return std::nullopt;
    return entries;
}

}  // namespace

std::optional<std::vector<fs::path>> photoFiles(const fs::path& folder, bool includesSubfolders) {
    std::vector<fs::path> photos;
    if (!includesSubfolders) {
        auto entries = visibleEntries(folder);
        if (!entries) return std::nullopt;
        for (const auto& entry : *entries)
            if (isPhoto(entry.path())) photos.push_back(entry.path());
        return photos;
    }
    // Depth first, as a deep enumeration goes; an unreadable subfolder is noted and passed over.
    bool failed = false;
    std::vector<fs::path> pending{folder};
    bool first = true;
    while (!pending.empty()) {
        const fs::path current = pending.back();
        pending.pop_back();
        auto entries = visibleEntries(current);
        if (!entries) {
            if (first) return std::nullopt;
            failed = true;
            continue;
        }
        first = false;
        std::vector<fs::path> subfolders;
        for (const auto& entry : *entries) {
            if (isPhoto(entry.path())) photos.push_back(entry.path());
            std::error_code error;
            // Links to folders are not followed: a loop or another disk is not the user's folder.
            if (entry.is_directory(error) && !entry.is_symlink(error)) subfolders.push_back(entry.path());
        }
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
    if (failed && photos.empty()) return std::nullopt;
    return photos;
}

bool photoOrder(const fs::path& a, const fs::path& b) {
    const fs::path parentA = a.parent_path();
    const fs::path parentB = b.parent_path();
    if (parentA.native() != parentB.native()) return unicode::fileNameLess(parentA.native(), parentB.native());
    const auto stemA = deletingPathExtension(a.filename()).native();
    const auto stemB = deletingPathExtension(b.filename()).native();
    if (stemA != stemB) return unicode::fileNameLess(stemA, stemB);
    const bool rawA = Sidecar::isRaw(a), rawB = Sidecar::isRaw(b);
    if (rawA != rawB) return rawA;
    return pathExtension(a) < pathExtension(b);
}

void sortPhotos(std::vector<fs::path>& paths) {
    // photoOrder's comparison with the collation keys worked out once per name: collating every
    // pair the sort compares took most of the time to open a large folder.
    struct Key {
        const std::string* parentKey = nullptr;
        std::string parent;
        std::string stemKey;
        std::string stem;
        bool raw = false;
        std::string extension;
        std::size_t at = 0;
    };
    std::unordered_map<std::string, std::string> parentKeys;
    std::vector<Key> keys(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Key& key = keys[i];
        key.parent = paths[i].parent_path().native();
        auto [found, added] = parentKeys.try_emplace(key.parent);
        if (added) found->second = unicode::fileNameSortKey(key.parent);
        key.parentKey = &found->second;
        key.at = i;
    }
    // The names' keys, most of the work, in a few slices at once for a large folder; each thread
    // collates with its own collator.
    const auto nameKeys = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const fs::path& path = paths[i];
            Key& key = keys[i];
            key.stem = deletingPathExtension(path.filename()).native();
            key.stemKey = unicode::fileNameSortKey(key.stem);
            key.raw = Sidecar::isRaw(path);
            key.extension = pathExtension(path);
        }
    };
    const std::size_t count = paths.size();
    inSlices(count, 4, 4096, nameKeys);
    // One parent is one entry of parentKeys, so its key's address tells parents apart without
    // comparing their paths; equal names have equal keys, so the keys are compared first.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.parentKey != b.parentKey) {
            if (*a.parentKey != *b.parentKey) return *a.parentKey < *b.parentKey;
            return a.parent < b.parent;
        }
        if (const int order = a.stemKey.compare(b.stemKey); order != 0) return order < 0;
        if (a.stem != b.stem) return a.stem < b.stem;
        if (a.raw != b.raw) return a.raw;
        return a.extension < b.extension;
    });
    std::vector<fs::path> sorted;
    sorted.reserve(paths.size());
    for (const auto& key : keys) sorted.push_back(std::move(paths[key.at]));
    paths = std::move(sorted);
}

PhotoRow readPhoto(PhotoRow row, const std::optional<CameraBodies>& bodies) {
    // A twin's credit lives in its RAW's sidecar and an unsupported file takes none: neither is
    // opened, so a file that hangs or crashes a decoder costs nothing here.
    const auto named = row.target.caso();
    if (named == CreditTarget::Case::twinOfRaw || named == CreditTarget::Case::unsupported) {
        row.current = IPTCFields();
        return row;
    }
    const PhotoFacts::Facts facts = PhotoFacts::read(row.url);
    row.facts.date = facts.date;
    row.facts.camera = facts.camera;
    if (bodies) {
        auto tag = bodies->tag(facts.serial);
        if (!tag) tag = bodies->tag(facts.model);
        row.facts.body = tag;
    }
    row.facts.serial = facts.serial;
    if (facts.timeZone) row.facts.timeZone = *facts.timeZone;
    if (named == CreditTarget::Case::embedded) {
        try {
            row.target = CreditTarget::inspect(row.url);
        } catch (...) {
            // The target stays as the name gave it; the read below says what is wrong.
        }
    }
    try {
        auto read = CreditPhoto::read(row.url, std::nullopt, std::nullopt, std::nullopt, facts);
        row.current = std::move(read.current);
        row.stored = std::move(read.stored);
        row.readError.reset();
    } catch (...) { row.readError = writeFailureText(std::current_exception()); }
    return row;
}

}  // namespace varnelt::workspace
