/*
 * Reads, rewrites and restores the IIM fields in a JPEG's Photoshop APP13 segment. rewriteIIM()
 * takes the photo apart in layers, from segment to resources to datasets, edits the list of
 * datasets, and puts the layers together again in replaceSegment(). The photo itself changes only
 * in that last step, so a skipped outcome or an exception before it leaves the bytes as they were.
 * A photo without an IIM block does not get one. In a rewrite, data found unsafe to change gives a
 * skipped outcome, while malformed data throws.
 */
#include "photo_file/iim_block.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "photo_file/bytes.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "platform/byte_span.hpp"
#include "platform/digest.hpp"
#include "platform/unicode.hpp"

namespace varnelt::LegacyRights {

namespace {

constexpr std::uint8_t kTag = 0x1C;
// The most a segment's two-byte length can say. It counts itself, so the payload may have at most
// 65,533 bytes.
constexpr std::int64_t kMaxSegmentLength = 0xFFFF;

// Dataset numbers within record 2. The table is searched both by field and by number, so each may
// appear once only: a second entry would never be found.
constexpr std::array<std::pair<IPTCField, std::uint8_t>, 12> kDataSets = {{
    {IPTCField::creator, 80},
    {IPTCField::copyright, 116},
    {IPTCField::credit, 110},
    {IPTCField::title, 5},
    {IPTCField::caption, 120},
    {IPTCField::sublocation, 92},
    {IPTCField::city, 90},
    {IPTCField::region, 95},
    {IPTCField::country, 101},
    {IPTCField::authorPosition, 85},
    {IPTCField::source, 115},
    {IPTCField::instructions, 40},
}};

std::optional<IPTCField> fieldOfDataSet(std::uint8_t number) {
    for (const auto& [field, n] : kDataSets)
        if (n == number) return field;
    return std::nullopt;
}

// Only the low 16 bits are written, so the caller must make sure the value fits.
void appendBE16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void appendBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// In UTF-8 every character outside ASCII is made of bytes from 0x80 up, so this finds any accent:
// "è" is C3 A8.
bool hasHighByte(std::span<const std::uint8_t> bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80; });
}

// The reverse of parseDataSets(): tag, record, number, two length bytes, value. A length of 0x8000
// or more would read back as an extended one. Parsed values are below that, and new text goes
// through clip() first.
std::vector<std::uint8_t> dataSetBytes(const std::vector<DataSet>& sets) {
    std::vector<std::uint8_t> out;
    for (const auto& s : sets) {
        out.push_back(kTag);
        out.push_back(s.record);
        out.push_back(s.number);
        appendBE16(out, static_cast<std::uint32_t>(s.value.size()));
        out.insert(out.end(), s.value.begin(), s.value.end());
    }
    return out;
}

// The span points into the segment's bytes and copies nothing, so it must not be used once the
// photo has changed.
std::span<const std::uint8_t> payloadOf(const JPEGSegments::Segment& segment) {
    return *segment.bytes.view(segment.payloadStart(), segment.payloadLength());
}

const Resource* firstResource(const std::vector<Resource>& resources, std::uint16_t id) {
    for (const auto& r : resources)
        if (r.id == id) return &r;
    return nullptr;
}

// False when the MPF index before the position would see its images move.
bool mpfAllowsChangeAt(std::int64_t position, std::span<const std::uint8_t> photo) {
    // The segments are parsed afresh from the photo as it stands. Only the refusal to move images
    // becomes false; any other error goes on to the caller.
    auto segments = JPEGSegments::parse(Bytes::borrowing(photo));
    try {
        JPEGSegments::checkMPF(position, segments);
    } catch (const PhotoFileError& e) {
        if (e.kind() == PhotoFileError::Case::unsafe) return false;
        throw;
    }
    return true;
}

}  // namespace

void replaceRange(std::vector<std::uint8_t>& photo, std::int64_t from, std::int64_t to,
                  std::span<const std::uint8_t> with) {
    // The tail after the range moves once, whichever way the length changes.
    const auto oldLength = to - from;
    // Putting 14 bytes in place of 10 to 20 inserts 4 zeros at 20 and then fills 10 to 24; putting
    // 7 there erases 17 to 20 first. `with` must not point into `photo`, since resizing moves or
    // frees those bytes.
    const auto newLength = static_cast<std::int64_t>(with.size());
    if (newLength > oldLength)
        photo.insert(photo.begin() + to, static_cast<std::size_t>(newLength - oldLength), std::uint8_t(0));
    else if (newLength < oldLength) photo.erase(photo.begin() + from + newLength, photo.begin() + to);
    std::copy(with.begin(), with.end(), photo.begin() + from);
}

std::optional<std::uint8_t> iimDataSet(IPTCField field) {
    for (const auto& [f, n] : kDataSets)
        if (f == field) return n;
    return std::nullopt;
}

std::optional<JPEGSegments::Segment> readIIM(std::span<const std::uint8_t> photo) {
    if (sniffPhotoFormat(photo) != PhotoFormat::jpeg) return std::nullopt;
    auto segments = JPEGSegments::parse(Bytes::borrowing(photo));
    std::optional<JPEGSegments::Segment> found;
    for (const auto& s : segments) {
        if (s.marker != JPEGSegments::APP13 || !s.payloadBeginsWith(photoshopSignature)) continue;
        // A second Photoshop segment is refused even before it is known which of them holds the
        // IIM resource, since the rewrite replaces one segment only.
        if (found) throw PhotoFileError::unsafe("IIM su più segmenti");
        found = s;
    }
    if (!found) return std::nullopt;
    auto resources = parseResources(payloadOf(*found));
    // A Photoshop segment without the IIM resource counts as no IIM at all.
    if (!firstResource(resources, kIIMResource)) return std::nullopt;
    return found;
}

std::vector<Resource> parseResources(std::span<const std::uint8_t> payload) {
    std::vector<Resource> resources;
    Bytes bytes = Bytes::borrowing(payload);
    const std::int64_t end = bytes.count();
    // The signature is skipped without a check: readIIM() has already matched it.
    std::int64_t p = static_cast<std::int64_t>(photoshopSignature.size());
    // The smallest resource has 12 bytes: 4 of tag, 2 of id, 2 for an empty name and 4 of size. A
    // shorter rest ends the walk and is not kept.
    while (end - p >= 12) {
        if (!bytes.matches(p, "8BIM")) throw PhotoFileError::malformed("risorsa 8BIM");
        Resource r;
        r.id = *bytes.uint16(p + 4, true);
        // The name is a length byte and its characters, padded to an even total: length 0 takes 2
        // bytes, 3 takes 4, and 4 takes 6. It is kept with its length byte and padding, so
        // resourceBytes() can write it back as it was.
        const std::int64_t nameLength = (std::int64_t(*bytes.byte(p + 6)) + 2) & ~std::int64_t(1);
        auto name = bytes.bytes(p + 6, nameLength);
        const std::int64_t sizeAt = p + 6 + nameLength;
        auto size = bytes.uint32(sizeAt, true);
        if (!name || !size) throw PhotoFileError::malformed("risorsa 8BIM");
        const std::int64_t dataAt = sizeAt + 4;
        auto data = bytes.bytes(dataAt, *size);
        if (!data) throw PhotoFileError::malformed("risorsa 8BIM troppo lunga");
        r.name = std::move(*name);
        r.data = std::move(*data);
        resources.push_back(std::move(r));
        // Odd data is followed by a pad byte that the size does not count. If the last resource
        // lacks it, p ends one past the end and the loop stops.
        p = dataAt + std::int64_t(*size) + std::int64_t(*size % 2);
    }
    return resources;
}

std::vector<DataSet> parseDataSets(std::span<const std::uint8_t> data) {
    std::vector<DataSet> sets;
    const std::int64_t end = static_cast<std::int64_t>(data.size());
    std::int64_t p = 0;
    while (true) {
        // Holds for an empty rest too, which is how the loop normally ends. Otherwise the rest
        // must be all zeros: a zero followed by anything else is malformed.
        if (std::all_of(data.begin() + p, data.end(), [](std::uint8_t b) { return b == 0; })) break;
        if (end - p < 5 || data[static_cast<std::size_t>(p)] != kTag)
            throw PhotoFileError::malformed("IIM a " + std::to_string(p));
        const auto at = static_cast<std::size_t>(p);
        // A set high bit means the two bytes give the size of a longer length field, not the
        // length itself.
        if (data[at + 3] & 0x80) throw PhotoFileError::unsafe("IIM con lunghezza estesa");
        const std::int64_t length = (std::int64_t(data[at + 3]) << 8) | data[at + 4];
        // Compared with what is left after the five header bytes. A dataset at 0 with length 5
        // fills 0 to 10, and the next starts at 10.
        if (length > end - p - 5) throw PhotoFileError::malformed("IIM troppo lungo");
        DataSet s;
        s.record = data[at + 1];
        s.number = data[at + 2];
        s.value.assign(data.begin() + p + 5, data.begin() + p + 5 + length);
        sets.push_back(std::move(s));
        p += 5 + length;
    }
    return sets;
}

std::vector<std::uint8_t> resourceBytes(std::uint16_t id, std::span<const std::uint8_t> name,
                                        std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out = {'8', 'B', 'I', 'M'};
    appendBE16(out, id);
    out.insert(out.end(), name.begin(), name.end());
    appendBE32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The pad byte comes after the size was written and is not counted in it, as parseResources()
    // expects.
    if (data.size() % 2) out.push_back(0);
    return out;
}

std::vector<std::uint8_t> clip(std::string_view text, std::int64_t limit) {
    // A negative limit becomes 0 first; turned into an unsigned number, it would be a huge one.
    auto kept = unicode::prefixFittingBytes(text, static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
    return {kept.begin(), kept.end()};
}

namespace {

struct Change {
    IPTCField field;
    std::uint8_t number;
    std::string value;
};

// The patch's fields that have a dataset, in their usual order, so that appended datasets come
// out the same every time.
std::vector<Change> changesOf(const IPTCPatch& patch) {
    std::vector<Change> changes;
    for (auto field : allIPTCFields()) {
        auto it = patch.values.find(field);
        auto number = iimDataSet(field);
        if (it == patch.values.end() || !number) continue;
        // A value that is empty after trimming stays in the list: applyChanges() takes it as a
        // removal.
        changes.push_back({field, *number, std::string(unicode::trimWhiteSpaceAndNewlines(it->second))});
    }
    return changes;
}

// Character set: only UTF-8 is written, declared when the block gets its first accent. The
// reason to leave the block alone, if there is one.
std::optional<std::string> declareCharacterSet(std::vector<DataSet>& sets, const std::vector<Change>& changes,
                                               const IPTCPatch& patch) {
    bool declared = false;
    for (const auto& s : sets) {
        if (s.record != 1 || s.number != 90) continue;
        // New text would go in as UTF-8, which a block declared otherwise would misread, so one
        // such declaration is enough to leave it alone.
        if (asText(s.value) != kUTF8CharacterSet) return "IIM in un'altra codifica";
        declared = true;
    }
    if (declared) return std::nullopt;
    // Without a declaration, nobody can tell how old bytes above ASCII are encoded, and declaring
    // UTF-8 now could give them a wrong meaning. This holds even when the patch would replace that
    // very value.
    for (const auto& s : sets)
        if (s.record == 2 && hasHighByte(s.value)) return "IIM senza codifica con lettere accentate";
    bool accented = false;
    for (const auto& c : changes) accented = accented || hasHighByte(bytesOf(c.value));
    for (const auto& k : patch.addKeywords) accented = accented || hasHighByte(bytesOf(k));
    if (accented) {
        // The declaration goes after the last dataset of record 1, or to the front when there is
        // none, so it comes before the record 2 text it describes.
        std::size_t at = 0;
        for (std::size_t i = 0; i < sets.size(); ++i)
            if (sets[i].record == 1) at = i + 1;
        sets.insert(sets.begin() + static_cast<std::ptrdiff_t>(at),
                    DataSet{1, 90, {kUTF8CharacterSet.begin(), kUTF8CharacterSet.end()}});
    }
    return std::nullopt;
}

// Each changed field replaces every dataset of its number, where the first of them stood.
void applyChanges(std::vector<DataSet>& sets, const std::vector<Change>& changes) {
    for (const auto& c : changes) {
        std::optional<std::size_t> firstRemoved;
        std::vector<DataSet> kept;
        for (std::size_t i = 0; i < sets.size(); ++i) {
            if (sets[i].record == 2 && sets[i].number == c.number) {
                // The place is counted in `kept`, not in `sets`. Changing 80 in 5, 80, 80, 120
                // leaves 5, 120 with place 1, and the result is 5, 80, 120.
                if (!firstRemoved) firstRemoved = kept.size();
                continue;
            }
            kept.push_back(std::move(sets[i]));
        }
        sets = std::move(kept);
        if (c.value.empty()) continue;
        // The limit is used without a check, so a field added to kDataSets needs a byte limit as
        // well.
        DataSet fresh{2, c.number, clip(c.value, *IIMLimit::bytes(c.field))};
        auto at = firstRemoved ? sets.begin() + static_cast<std::ptrdiff_t>(*firstRemoved) : sets.end();
        sets.insert(at, std::move(fresh));
    }
}

void applyKeywords(std::vector<DataSet>& sets, const IPTCPatch& patch) {
    auto isKeyword = [](const DataSet& s) { return s.record == 2 && s.number == kKeywordDataSet; };
    for (const auto& keyword : patch.addKeywords) {
        // Clipped before comparing, because the block holds the clipped form: a long keyword would
        // otherwise not match itself and would go in again.
        auto value = clip(keyword, kKeywordLimit);
        // Compared with the list as it stands, so that a keyword added twice goes in once.
        if (std::any_of(sets.begin(), sets.end(), [&](const DataSet& s) { return isKeyword(s) && s.value == value; }))
            continue;
        auto last = std::find_if(sets.rbegin(), sets.rend(), isKeyword);
        // base() of the reverse iterator is the position just after the last keyword, so the new
        // one joins the end of that group.
        auto at = last == sets.rend() ? sets.end() : last.base();
        sets.insert(at, DataSet{2, kKeywordDataSet, std::move(value)});
    }
    // Removals run after additions, so a keyword in both lists ends up removed.
    for (const auto& keyword : patch.removeKeywords) {
        auto value = clip(keyword, kKeywordLimit);
        std::erase_if(sets, [&](const DataSet& s) { return isKeyword(s) && s.value == value; });
    }
}

// The new APP13 segment in place of the old one: the IIM resource (and its digest) rebuilt.
IIMOutcome replaceSegment(const JPEGSegments::Segment& segment, std::vector<Resource>& resources, Resource& iim,
                          const std::vector<DataSet>& sets, std::vector<std::uint8_t>& photo) {
    // `iim` is an element of `resources`, so the loop that builds the payload picks up the new
    // data. The digest is taken from these new bytes and must therefore come after this line.
    iim.data = dataSetBytes(sets);
    for (auto& r : resources) {
        // An existing digest is brought up to date, as the old one would no longer match the data;
        // none is added where there was none.
        if (r.id != kIIMDigestResource) continue;
        auto digest = digest::md5(iim.data);
        r.data.assign(digest.begin(), digest.end());
        break;
    }

    std::vector<std::uint8_t> payload(photoshopSignature.begin(), photoshopSignature.end());
    for (const auto& r : resources) {
        auto b = resourceBytes(r.id, r.name, r.data);
        payload.insert(payload.end(), b.begin(), b.end());
    }
    const auto payloadLength = static_cast<std::int64_t>(payload.size());
    if (payloadLength + 2 > kMaxSegmentLength) return IIMOutcome::skipped("IIM oltre i 64 KB di un segmento");
    // A payload of the same length moves nothing after it, so the MPF index matters only when the
    // length changes.
    if (payloadLength != segment.payloadLength() && !mpfAllowsChangeAt(segment.offset, photo))
        return IIMOutcome::skipped("IIM dopo l'MPF");

    std::vector<std::uint8_t> fresh = {0xFF, JPEGSegments::APP13};
    appendBE16(fresh, static_cast<std::uint32_t>(payloadLength + 2));
    fresh.insert(fresh.end(), payload.begin(), payload.end());
    replaceRange(photo, segment.offset, segment.end, fresh);
    return IIMOutcome::rewritten();
}

}  // namespace

IIMOutcome rewriteIIM(const IPTCPatch& patch, std::vector<std::uint8_t>& photo) {
    const std::vector<Change> changes = changesOf(patch);
    if (changes.empty() && patch.addKeywords.empty() && patch.removeKeywords.empty()) return IIMOutcome::untouched();

    std::optional<JPEGSegments::Segment> segment;
    try {
        segment = readIIM(photo);
    } catch (const PhotoFileError& e) {
        if (e.kind() == PhotoFileError::Case::unsafe) return IIMOutcome::skipped(e.why());
        throw;
    }
    if (!segment) return IIMOutcome::untouched();

    auto resources = parseResources(payloadOf(*segment));
    auto iim = std::find_if(resources.begin(), resources.end(), [](const Resource& r) { return r.id == kIIMResource; });
    if (iim == resources.end()) return IIMOutcome::untouched();
    std::vector<DataSet> sets;
    try {
        sets = parseDataSets(iim->data);
    } catch (const PhotoFileError& e) {
        if (e.kind() == PhotoFileError::Case::unsafe) return IIMOutcome::skipped(e.why());
        throw;
    }
    // Copied before the character set is declared, so that this too counts as a change.
    const std::vector<DataSet> before = sets;

    // Must run before applyChanges(): it judges the old values, and accents just written by the
    // patch would look like text of unknown encoding.
    if (auto why = declareCharacterSet(sets, changes, patch)) return IIMOutcome::skipped(*why);
    applyChanges(sets, changes);
    applyKeywords(sets, patch);

    // The datasets, not the bytes, decide: zero padding after them alone is no change.
    if (sets == before) return IIMOutcome::untouched();
    return replaceSegment(*segment, resources, *iim, sets, photo);
}

// Unlike rewriteIIM(), this lets the unsafe cases through as exceptions: several Photoshop
// segments, or an extended length.
std::optional<IPTCFields> iimFields(std::span<const std::uint8_t> photo) {
    auto segment = readIIM(photo);
    if (!segment) return std::nullopt;
    auto resources = parseResources(payloadOf(*segment));
    const auto* iim = firstResource(resources, kIIMResource);
    if (!iim) return std::nullopt;
    IPTCFields fields;
    for (const auto& s : parseDataSets(iim->data)) {
        // The field numbers have this meaning in record 2 only; the same number in another record
        // is something else, as 90 is the character set in record 1 and the city here.
        if (s.record != 2) continue;
        if (s.number == kKeywordDataSet) {
            fields.keywords.push_back(decodeUTF8Lossy(s.value));
        } else if (auto field = fieldOfDataSet(s.number)) {
            fields.setValue(*field, decodeUTF8Lossy(s.value));
        }
    }
    return fields;
}

// `oldSegment` is the complete segment, marker and length included, because it replaces everything
// from the segment's offset to its end. It must not point into `photo`.
void restoreIIM(std::span<const std::uint8_t> oldSegment, std::vector<std::uint8_t>& photo) {
    auto segment = readIIM(photo);
    if (!segment) throw PhotoFileError::verificationFailed("IIM sparito");
    const std::int64_t start = segment->offset;
    const std::int64_t end = segment->end;
    // As in replaceSegment(), a segment of equal length can go back without asking the MPF index.
    // Here a refusal throws, since the caller gets no outcome to look at.
    if (static_cast<std::int64_t>(oldSegment.size()) != end - start && !mpfAllowsChangeAt(start, photo))
        throw PhotoFileError::unsafe("IIM dopo l'MPF");
    replaceRange(photo, start, end, oldSegment);
}

}  // namespace varnelt::LegacyRights
