/*
 * Sorts rename subjects into groups that share a folder and a base name, and picks the member that
 * leads each. The Grouping constructor does the work in stages: it buckets subjects by twin key,
 * turns buckets into groups, then moves lone sidecars and XML files into the groups they belong
 * to. Subjects are handled by their index in the span, which has to outlive the Grouping. The
 * later stages look for targets in companions_, filled by the first pass, and sorted() comes last
 * because it moves the groups out.
 */
#include "rename/twin_group.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"

namespace varnelt {

namespace {

// The extension's parts between dots, empty parts dropped.
std::vector<std::string_view> extensionParts(std::string_view ext) {
    // The parts are views into `ext`, so the text behind it must outlive them. "CR2..xmp" gives
    // "CR2" and "xmp": the second dot is found at 0 and adds nothing.
    std::vector<std::string_view> parts;
    while (!ext.empty()) {
        const auto dot = ext.find('.');
        if (dot != 0) parts.push_back(ext.substr(0, dot));
        if (dot == std::string_view::npos) break;
        ext.remove_prefix(dot + 1);
    }
    return parts;
}

// A lower rank leads. Kinds not named here, video among them, come after images but before
// sidecars.
int rank(FileKind kind) {
    switch (kind) {
    case FileKind::raw: return 0;
    case FileKind::image: return 1;
    case FileKind::sidecar: return 3;
    default: return 2;
    }
}

// Groups by index with their owner, for moving lone subjects into other groups.
class Grouping {
public:
    Grouping(std::span<const RenameSubject> subjects, const TwinOptions& options);

    std::vector<TwinGroup> sorted() &&;

private:
    // Returns kNone when nothing fits, where the two searches below return an empty optional.
    std::size_t candidateForClockMark(std::size_t s) const;
    std::optional<std::size_t> candidateForSidecar(std::size_t s) const;
    std::optional<std::size_t> clipForXML(std::size_t s) const;
    void attach(std::size_t s, std::size_t to);
    // Safe to dereference for any subject, since attach() repoints groupOf_ whenever it empties a
    // group.
    bool alone(std::size_t s) const { return groups_[groupOf_[s]]->members.size() == 1; }
    // Same folder, same base key, not a sidecar; in order.
    const std::vector<std::size_t>& candidates(std::size_t s) const;

    std::span<const RenameSubject> subjects_;
    std::vector<FileKind> kinds_;
    std::vector<NameKey> baseKeys_;
    std::vector<std::optional<TwinGroup>> groups_;  // emptied when its subject joins another group
    // For each subject, its position in groups_, which stays valid because emptied groups keep
    // their slot until sorted().
    std::vector<std::size_t> groupOf_;
    // Subjects other than sidecars by folder and base key. Indices are added in ascending order,
    // so "first match" in the searches means the earliest subject.
    std::unordered_map<TwinGroup::Key, std::vector<std::size_t>> companions_;
};

// Marks "no subject" and "no group yet"; no real index reaches this value.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// `indices` must not be empty. Rank decides first, then file name order, then the lower index: a
// raw file at index 5 beats an image at index 2 whatever their names.
std::size_t choosePrimary(std::span<const RenameSubject> subjects, const std::vector<FileKind>& kinds,
                          const std::vector<std::size_t>& indices) {
    std::size_t c = indices.front();
    for (std::size_t n = 1; n < indices.size(); ++n) {
        const std::size_t j = indices[n];
        if (rank(kinds[j]) != rank(kinds[c])) {
            if (rank(kinds[j]) < rank(kinds[c])) c = j;
            continue;
        }
        const auto order = unicode::compareFileNames(subjects[j].name().fullName(), subjects[c].name().fullName());
        if (order < 0) c = j;
        else if (order == 0) c = std::min(c, j);
    }
    return c;
}

Grouping::Grouping(std::span<const RenameSubject> subjects, const TwinOptions& options) : subjects_(subjects) {
    const std::size_t n = subjects.size();
    kinds_.reserve(n);
    baseKeys_.reserve(n);
    groupOf_.assign(n, kNone);
    std::unordered_map<TwinGroup::Key, std::size_t> bucketOf;
    std::vector<std::vector<std::size_t>> buckets;
    for (std::size_t i = 0; i < n; ++i) {
        const FileName& name = subjects[i].name();
        kinds_.push_back(FileKind::of(name.ext));
        baseKeys_.push_back(NameKey::of(name.base));
        // Sidecars stay out, so one can never be the target of another or find itself.
        if (kinds_.back() != FileKind::sidecar) companions_[{subjects[i].folder(), baseKeys_.back()}].push_back(i);
        // Without a twin key, as for every subject when twins are off, the subject starts in a
        // group of its own.
        if (auto key = TwinOptions::twinKey(name, options)) {
            // The new bucket's index is taken before the vector grows, so it matches the bucket
            // appended on the next line.
            const auto [at, fresh] = bucketOf.try_emplace({subjects[i].folder(), std::move(*key)}, buckets.size());
            if (fresh) buckets.emplace_back();
            buckets[at->second].push_back(i);
        } else {
            groupOf_[i] = groups_.size();
            groups_.push_back(TwinGroup{i, {i}});
        }
    }
    for (auto& bucket : buckets) {
        const std::size_t primary = choosePrimary(subjects, kinds_, bucket);
        // Has to run before the push, while size() is still the new group's index and the bucket
        // has not been moved from. A bucket of one gives a group of one, which still counts as
        // alone.
        for (const std::size_t i : bucket) groupOf_[i] = groups_.size();
        groups_.push_back(TwinGroup{primary, std::move(bucket)});
    }

    // This pass runs with twins on or off, and first. A sidecar it attaches is no longer alone, so
    // the passes below leave it where it is.
    for (std::size_t s = 0; s < n; ++s) {
        if (kinds_[s] != FileKind::sidecar || !subjects[s].metadata.contains(MetadataKey::clockMark) || !alone(s))
            continue;
        if (const std::size_t to = candidateForClockMark(s); to != kNone) attach(s, to);
    }
    // With twins off, the remaining lone sidecars follow their photo by name. With twins on, only
    // XML companions of clips are looked for, and only if "xml" is a chosen extension.
    if (!options.isEnabled) {
        for (std::size_t s = 0; s < n; ++s) {
            if (kinds_[s] != FileKind::sidecar || !alone(s)) continue;
            if (const auto to = candidateForSidecar(s)) attach(s, *to);
        }
    } else if (options.extensions.contains("xml")) {
        for (std::size_t s = 0; s < n; ++s) {
            if (!alone(s)) continue;
            if (const auto to = clipForXML(s)) attach(s, *to);
        }
    }
}

const std::vector<std::size_t>& Grouping::candidates(std::size_t s) const {
    // Static, so that the reference returned for "nothing found" outlives the call.
    static const std::vector<std::size_t> none;
    const auto it = companions_.find({subjects_[s].folder(), baseKeys_[s]});
    return it == companions_.end() ? none : it->second;
}

std::size_t Grouping::candidateForClockMark(std::size_t s) const {
    const auto& found = candidates(s);
    for (const std::size_t c : found)
        if (kinds_[c] == FileKind::raw) return c;
    // Used only when no raw file shares the base. The order of this list does not matter: the
    // earliest subject with one of these extensions wins, and other images, such as a JPEG, are
    // not accepted.
    static const std::array<std::string_view, 5> kDeveloped = {"dng", "heic", "heif", "hif", "png"};
    for (const std::size_t c : found) {
        const std::string ext = unicode::lowercased(subjects_[c].name().ext);
        if (std::find(kDeveloped.begin(), kDeveloped.end(), ext) != kDeveloped.end()) return c;
    }
    return kNone;
}

std::optional<std::size_t> Grouping::candidateForSidecar(std::size_t s) const {
    const auto& found = candidates(s);
    const auto parts = extensionParts(subjects_[s].name().ext);
    // A plain extension such as "xmp" names no particular file, so the best-ranked candidate is
    // taken, the earliest one on a tie.
    if (parts.size() < 2) {
        std::optional<std::size_t> best;
        for (const std::size_t c : found)
            if (!best || rank(kinds_[c]) < rank(kinds_[*best])) best = c;
        return best;
    }
    // "IMG_1.CR2.xmp" belongs to the file named IMG_1.CR2.
    std::string joined;
    // Joins every part but the last: "CR2.xmp" gives "CR2". If no candidate has that extension the
    // sidecar stays alone; there is no fallback to the best-ranked one.
    for (std::size_t p = 0; p + 1 < parts.size(); ++p) {
        if (p > 0) joined += '.';
        joined += parts[p];
    }
    const NameKey inner = NameKey::of(joined);
    for (const std::size_t c : found)
        if (NameKey::of(subjects_[c].name().ext) == inner) return c;
    return std::nullopt;
}

// "C0001M01.XML" is the companion of the clip C0001.
std::optional<std::size_t> Grouping::clipForXML(std::size_t s) const {
    const FileName& name = subjects_[s].name();
    if (unicode::lowercased(name.ext) != "xml") return std::nullopt;
    const RenameText::Characters characters(name.base);
    const std::size_t count = characters.count();
    // Three characters for the M and two digits, and at least one for the clip's name.
    if (count < 4) return std::nullopt;
    const auto digit = [&](std::size_t i) {
        const auto c = characters.at(i);
        // A character may be several bytes long, so the length is checked before its first byte is
        // read as a digit.
        return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
    };
    const auto m = characters.at(count - 3);
    if (!digit(count - 1) || !digit(count - 2) || (m != "M" && m != "m")) return std::nullopt;
    // For C0001M01 the count is 8: the M is at 5, the digits at 6 and 7, and characters 0 to 5
    // give C0001.
    const auto clips = companions_.find({subjects_[s].folder(), NameKey::of(characters.slice(0, count - 3))});
    if (clips == companions_.end()) return std::nullopt;
    for (const std::size_t c : clips->second)
        if (kinds_[c] == FileKind::video) return c;
    return std::nullopt;
}

// Call only when s is alone, because its whole group is dropped. The target group keeps its
// primary, and upper_bound keeps its members ascending.
void Grouping::attach(std::size_t s, std::size_t to) {
    groups_[groupOf_[s]].reset();
    groupOf_[s] = groupOf_[to];
    auto& members = groups_[groupOf_[to]]->members;
    members.insert(std::upper_bound(members.begin(), members.end(), s), s);
}

std::vector<TwinGroup> Grouping::sorted() && {
    std::vector<TwinGroup> out;
    out.reserve(groups_.size());
    for (auto& g : groups_)
        if (g) out.push_back(std::move(*g));
    // Each subject is in one group only, so primaries are distinct and the order is fully
    // determined.
    std::sort(out.begin(), out.end(), [](const TwinGroup& a, const TwinGroup& b) { return a.primary < b.primary; });
    return out;
}

}  // namespace

std::optional<NameKey> TwinOptions::twinKey(const FileName& name, const TwinOptions& options) {
    if (!options.isEnabled || name.ext.empty() || options.extensions.empty()) return std::nullopt;
    // One part outside the set is enough to refuse: CR2.xmp needs both "cr2" and "xmp". Parts are
    // lower-cased because the set is.
    for (const auto part : extensionParts(name.ext))
        if (!options.extensions.contains(unicode::lowercased(part))) return std::nullopt;
    return NameKey::of(name.base);
}

std::vector<TwinGroup> TwinGroup::group(std::span<const RenameSubject> subjects, const TwinOptions& options) {
    return Grouping(subjects, options).sorted();
}

std::string TwinGroup::remainder(const FileName& member, std::string_view primaryBase) {
    const NameKey primary = NameKey::of(primaryBase);
    if (NameKey::of(member.base) == primary) return {};
    // Counts characters, not bytes, so the cut never splits one. For IMG_1 and IMG_1-edit, c is 5
    // of 10 characters; the first five match by key and "-edit" is returned in the member's own
    // spelling.
    const std::size_t c = unicode::graphemeCount(primaryBase);
    const RenameText::Characters characters(member.base);
    if (c >= characters.count() || NameKey::of(characters.slice(0, c)) != primary) return {};
    return std::string(characters.slice(c, characters.count()));
}

}  // namespace varnelt

std::size_t std::hash<varnelt::TwinOptions>::operator()(const varnelt::TwinOptions& options) const noexcept {
    // Order-free, as the set is.
    std::size_t sum = 0;
    for (const auto& e : options.extensions) sum += std::hash<std::string>{}(e);
    return varnelt::hashCombine(options.isEnabled ? 1 : 0, sum);
}

std::size_t std::hash<varnelt::TwinGroup::Key>::operator()(const varnelt::TwinGroup::Key& key) const noexcept {
    return varnelt::hashCombine(std::hash<std::string>{}(key.folder), std::hash<varnelt::NameKey>{}(key.base));
}

std::size_t std::hash<varnelt::TwinGroup>::operator()(const varnelt::TwinGroup& group) const noexcept {
    std::size_t h = group.primary;
    // The order of members counts here, which is fine as long as they are kept ascending.
    for (const auto m : group.members) h = varnelt::hashCombine(h, m);
    return h;
}
