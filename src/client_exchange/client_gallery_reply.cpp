// Reading a client's reply and finding the photographer's files it means.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "client_exchange/client_gallery.hpp"
#include "platform/unicode.hpp"
#include "platform/uuid.hpp"
#include "vocabulary/name_list.hpp"

namespace varnelt::ClientGallery {

namespace {

// LF, VT, FF and CR fall in the first range; NEL and the Unicode line and paragraph separators
// follow. A CR LF pair counts as two breaks, which leaves an empty line between them. Readers of
// the lines must accept that, and they do, because an empty line is neither a mark, a header nor
// an item.
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::u32string trimHorizontal(std::u32string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && unicode::isWhiteSpace(s[a])) ++a;
    while (b > a && unicode::isWhiteSpace(s[b - 1])) --b;
    return std::u32string(s.substr(a, b - a));
}

// Works on code points, not bytes, so trimming cannot cut a character in half. The list starts
// with one empty line, so back() is valid from the first character and an empty text gives one
// empty line. A quoted "> > IMG_1.jpg " comes out as "IMG_1.jpg".
std::vector<std::u32string> cleanLines(std::string_view text) {
    std::vector<std::u32string> lines(1);
    for (char32_t c : unicode::toUTF32(text)) {
        if (isLineBreak(c)) lines.emplace_back();
        else lines.back().push_back(c);
    }
    for (auto& line : lines) {
        // E-mail quoting ("> > ") goes first.
        std::size_t i = 0;
        while (i < line.size() && (line[i] == U'>' || unicode::isWhiteSpace(line[i]))) ++i;
        line = trimHorizontal(std::u32string_view(line).substr(i));
    }
    return lines;
}

std::u32string lowered(const std::u32string& s) { return unicode::toUTF32(unicode::lowercased(unicode::toUTF8(s))); }

std::size_t find(const std::u32string& hay, std::u32string_view needle) {
    const auto at = hay.find(needle);
    return at == std::u32string::npos ? std::u32string::npos : at;
}

// substr stops at the end of s, so a text shorter than the prefix compares unequal instead of
// failing.
bool startsWith(std::u32string_view s, std::u32string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// ---- resolving

enum class KeyKind { key, none, ambiguous };
struct PhotoKey {
    KeyKind kind;
    std::string key;
};

// Normalizes the text of the path without touching the disk: "/a/b/../c/" becomes "/a/c". The size
// check keeps the root "/" from becoming empty.
std::string standardized(const std::filesystem::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Answers which group of files a manifest photo means. Files with the same folder and lower-cased
// stem share one key, so IMG_1.CR3 and IMG_1.JPG side by side are one photo, not a conflict. The
// three constructor arguments are held by reference and must outlive the object.
class Resolver {
public:
    Resolver(const std::vector<std::filesystem::path>& files, const SizeReader& sizeOf,
             const CapturedReader& capturedOf)
        : files_(files), sizeOf_(sizeOf), capturedOf_(capturedOf) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            keys_.push_back(fileKey(files[i]));
            // Indices go in ascending, so a group lists its files in the caller's order.
            groups_[keys_.back()].push_back(i);
        }
    }

    const std::vector<std::size_t>* group(const std::string& key) const {
        auto it = groups_.find(key);
        return it == groups_.end() ? nullptr : &it->second;
    }

    // Tries the evidence from strongest to weakest: recorded path, then file name, then size with
    // capture time. The first step that finds candidates decides, even when its answer is
    // ambiguous; a weaker step does not overrule it.
    PhotoKey keyForPhoto(const Manifest::Photo& photo) {
        if (photo.path && !photo.path->empty()) {
            // The leading slash makes the match start at a whole folder name: "day1/img_1.cr3"
            // matches "/work/day1/img_1.cr3" but not "/work/holiday1/img_1.cr3". Both sides are
            // lower-cased.
            const std::string tail = "/" + unicode::lowercased(*photo.path);
            std::vector<std::size_t> candidates;
            for (std::size_t i = 0; i < files_.size(); ++i) {
                const std::string p = unicode::lowercased(standardized(files_[i]));
                if (p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0)
                    candidates.push_back(i);
            }
            if (!candidates.empty()) return narrow(candidates, photo);
        }
        // Stems are compared, so an original recorded as IMG_1.CR3 is still found when the caller
        // has IMG_1.DNG.
        const std::string original = stem(unicode::lowercased(photo.original));
        std::vector<std::size_t> byName;
        for (std::size_t i = 0; i < files_.size(); ++i)
            if (stem(unicode::lowercased(files_[i].filename().string())) == original) byName.push_back(i);
        if (!byName.empty()) return narrow(byName, photo);
        // Both values are required here, since two absent optionals compare equal and would match
        // files about which nothing is known.
        if (!photo.bytes || !photo.captured) return {KeyKind::none, {}};
        std::vector<std::size_t> bySizeAndTime;
        for (std::size_t i = 0; i < files_.size(); ++i)
            if (size(i) == photo.bytes && captured(i) == photo.captured) bySizeAndTime.push_back(i);
        // Several files with one key still give a single answer; two different keys mean that size
        // and time do not settle it.
        const auto keys = uniqueKeys(bySizeAndTime);
        if (keys.empty()) return {KeyKind::none, {}};
        if (keys.size() > 1) return {KeyKind::ambiguous, {}};
        return {KeyKind::key, keys.front()};
    }

private:
    std::vector<std::string> uniqueKeys(const std::vector<std::size_t>& candidates) const {
        std::vector<std::string> out;
        for (auto i : candidates)
            if (std::find(out.begin(), out.end(), keys_[i]) == out.end()) out.push_back(keys_[i]);
        return out;
    }

    // Reduces candidates to one key by adding size, then capture time, and stops as soon as a
    // single key is left. With candidates in /a and /b and photo.bytes 500, a 500-byte file in /a
    // alone selects the /a group, even if its sibling there has another size. Candidates exist at
    // this point, so failing to decide is reported as ambiguous, not as none.
    PhotoKey narrow(const std::vector<std::size_t>& candidates, const Manifest::Photo& photo) {
        auto keys = uniqueKeys(candidates);
        if (keys.size() == 1) return {KeyKind::key, keys.front()};
        if (!photo.bytes) return {KeyKind::ambiguous, {}};
        std::vector<std::size_t> sized;
        for (auto i : candidates)
            if (size(i) == photo.bytes) sized.push_back(i);
        keys = uniqueKeys(sized);
        if (keys.size() == 1) return {KeyKind::key, keys.front()};
        // No file of the recorded size leaves the original candidates undecided, so an empty list
        // is ambiguous too.
        if (keys.empty() || !photo.captured) return {KeyKind::ambiguous, {}};
        std::vector<std::size_t> timed;
        for (auto i : sized)
            if (captured(i) == photo.captured) timed.push_back(i);
        keys = uniqueKeys(timed);
        if (keys.size() == 1) return {KeyKind::key, keys.front()};
        return {KeyKind::ambiguous, {}};
    }

    // Each reader is asked once per file; an empty answer is remembered too.
    std::optional<std::int64_t> size(std::size_t i) {
        // try_emplace inserts an empty value on the first question and reports it as fresh. Later
        // questions return the stored value, and an empty reader function leaves it absent.
        auto [it, fresh] = sizes_.try_emplace(i);
        if (fresh && sizeOf_) it->second = sizeOf_(files_[i]);
        return it->second;
    }
    std::optional<std::string> captured(std::size_t i) {
        auto [it, fresh] = captures_.try_emplace(i);
        if (fresh && capturedOf_) it->second = capturedOf_(files_[i]);
        return it->second;
    }

    const std::vector<std::filesystem::path>& files_;
    const SizeReader& sizeOf_;
    const CapturedReader& capturedOf_;
    std::vector<std::string> keys_;
    std::unordered_map<std::string, std::vector<std::size_t>> groups_;
    std::unordered_map<std::size_t, std::optional<std::int64_t>> sizes_;
    std::unordered_map<std::size_t, std::optional<std::string>> captures_;
};

}  // namespace

// Takes the header text of the given language, splits it at "{n}" and accepts a line that has the
// same beginning and end with nothing but number characters between. The line must already be
// lower-cased, because the header is.
bool isHeaderLine(std::string_view loweredLine, std::string_view language) {
    const auto texts = pageTexts(language);
    const std::u32string header = unicode::toUTF32(unicode::lowercased(texts.at("header")));
    const auto at = header.find(U"{n}");
    // The placeholder must occur exactly once, or there is no single gap to test.
    if (at == std::u32string::npos || header.find(U"{n}", at + 3) != std::u32string::npos) return false;
    const std::u32string_view first = std::u32string_view(header).substr(0, at);
    const std::u32string_view second = std::u32string_view(header).substr(at + 3);
    const std::u32string line = unicode::toUTF32(loweredLine);
    // Demands at least one character for the number. It also has to come before the comparison
    // below, where line.size() - second.size() would wrap around on a short line, and it keeps
    // beginning and end from overlapping.
    if (line.size() <= first.size() + second.size()) return false;
    if (!startsWith(line, first) || line.compare(line.size() - second.size(), second.size(), second) != 0) return false;
    for (std::size_t i = first.size(); i < line.size() - second.size(); ++i)
        if (!unicode::isNumber(line[i])) return false;
    return true;
}

// Splits a line at its first JPEG extension: "IMG_1.JPEG — love it" has ".jpeg" at 5, so end is
// 10, the name becomes "img_1" and the note "love it". A line without such an extension is no
// item, which is how greetings and signatures drop out.
std::optional<Reply::Item> parseItemLine(std::string_view lineText) {
    const std::u32string line = unicode::toUTF32(lineText);
    const std::u32string low = lowered(line);
    const auto jpg = find(low, U".jpg");
    const auto jpeg = find(low, U".jpeg");
    if (jpg == std::u32string::npos && jpeg == std::u32string::npos) return std::nullopt;
    // The earlier extension wins. One that was not found is npos, the largest value, so it loses
    // the comparison.
    const std::size_t end = jpeg < jpg ? jpeg + 5 : jpg + 4;
    if (end > 255) return std::nullopt;
    // Lower-casing can change the number of code points, and end was measured in low. The cap
    // keeps the cut inside line, as substr throws on a start past the end.
    const std::size_t cut = std::min(end, line.size());
    Reply::Item item;
    item.name = stem(unicode::lowercased(unicode::toUTF8(line.substr(0, cut))));
    std::u32string rest = trimHorizontal(std::u32string_view(line).substr(cut));
    // One separator is removed and then the loop stops, so a note that itself begins with a dash
    // after the first one keeps it.
    for (std::u32string_view separator : {U"\u2014", U"\u2013", U"-", U":"}) {
        if (startsWith(rest, separator)) {
            rest = trimHorizontal(std::u32string_view(rest).substr(separator.size()));
            break;
        }
    }
    if (!rest.empty()) item.note = unicode::toUTF8(rest);
    return item;
}

// A line with the mark and a valid UUID decides the format. Without one the text is read as a
// plain list of names with no notes; with one, item lines are read after the header.
Reply Reply::parse(std::string_view text) {
    Reply reply;
    const auto lines = cleanLines(text);
    const std::u32string mark = unicode::toUTF32(unicode::lowercased(replyMark));
    for (const auto& line : lines) {
        const std::u32string low = lowered(line);
        // A marked line whose rest is not a UUID does not end the search; a later line can still
        // supply the id.
        if (!startsWith(low, mark)) continue;
        if (auto id = uuidFromText(unicode::toUTF8(trimHorizontal(std::u32string_view(low).substr(mark.size()))))) {
            reply.galleryID = std::move(id);
            break;
        }
    }
    if (!reply.galleryID) {
        for (auto& name : NameList::names(text)) reply.items.push_back({std::move(name), std::nullopt});
        const std::string low = unicode::lowercased(text);
        reply.hasJPEGNames = low.find(".jpg") != std::string::npos || low.find(".jpeg") != std::string::npos;
        return reply;
    }
    // Stays 0 when no header is found, so the lines are then read from the top.
    std::size_t first = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string low = unicode::lowercased(unicode::toUTF8(lines[i]));
        // Both languages are tried because the reply does not depend on a manifest that would tell
        // its language.
        if (isHeaderLine(low, "it") || isHeaderLine(low, "en")) {
            first = i + 1;
            break;
        }
    }
    std::set<std::string> taken;
    for (std::size_t i = first; i < lines.size(); ++i) {
        auto item = parseItemLine(unicode::toUTF8(lines[i]));
        // The first line for a name wins together with its note; later repeats are dropped.
        if (item && taken.insert(item->name).second) reply.items.push_back(std::move(*item));
    }
    return reply;
}

// The folder keeps its letter case while the name loses case and extension: "/Work/IMG_1.CR3"
// gives "/Work/img_1".
std::string fileKey(const std::filesystem::path& file) {
    return standardized(file.parent_path()) + "/" + stem(unicode::lowercased(file.filename().string()));
}

Resolution resolve(const Reply& reply, const std::optional<Manifest>& manifest,
                   const std::vector<std::filesystem::path>& files, const SizeReader& sizeOf,
                   const CapturedReader& capturedOf) {
    Resolver resolver(files, sizeOf, capturedOf);
    Resolution result;
    std::set<std::filesystem::path, PathBytesLess> found;
    for (const auto& item : reply.items) {
        std::vector<std::filesystem::path> meant;
        if (manifest) {
            const auto photo = manifest->photoNamed(item.name);
            if (!photo) {
                result.missing.push_back(item.name);
                continue;
            }
            const auto key = resolver.keyForPhoto(*photo);
            if (key.kind == KeyKind::ambiguous) {
                result.ambiguous.push_back(item.name);
                continue;
            }
            // A key of kind none leaves the group null, which is reported as missing just like a
            // name the manifest does not hold.
            const auto* group = key.kind == KeyKind::key ? resolver.group(key.key) : nullptr;
            if (!group) {
                result.missing.push_back(item.name);
                continue;
            }
            // The whole group is taken, so a raw file and its JPEG are chosen together.
            for (auto i : *group) meant.push_back(files[i]);
        } else {
            meant = NameList::match({item.name}, files).found;
            if (meant.empty()) {
                result.missing.push_back(item.name);
                continue;
            }
        }
        for (const auto& file : meant) {
            found.insert(file);
            // When two items lead to the same file, the later note replaces the earlier one; an
            // item without a note leaves it alone.
            if (item.note) result.notes[file] = *item.note;
        }
    }
    // Walking the caller's files restores their order, which the sorted set lost, and listed drops
    // a path that the caller gave twice.
    std::set<std::filesystem::path, PathBytesLess> listed;
    for (const auto& file : files)
        if (found.count(file) != 0 && listed.insert(file).second) result.found.push_back(file);
    return result;
}

}  // namespace varnelt::ClientGallery
