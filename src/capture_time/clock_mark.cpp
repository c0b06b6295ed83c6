/*
 * Keeps the record of a camera clock correction as properties inside XMP text, and judges whether
 * a photo still shows that correction. The text functions work on strings: write() edits a packet
 * and reads its own result back through read(), and the caller does the storing. find() goes the
 * other way, from a photo's path to the packet or sidecar that may speak for it, and then compares
 * the mark with the principal date located in the photo's bytes. The checks on formats and on
 * files with the same name decide when a sidecar may be believed at all.
 */
#include "capture_time/clock_mark.hpp"

#include <array>
#include <cmath>
#include <set>

#include "capture_time/date_field.hpp"
#include "capture_time/exif_date.hpp"
#include "capture_time/xmp_helpers.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/safe_replace.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/integer_text.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar.hpp"
#include "vocabulary/lettura_sicura.hpp"
#include "platform/json_read.hpp"

namespace varnelt {

namespace fs = std::filesystem;

namespace {

// write() pairs this array with its own list of values by index, so a property moved or added here
// needs the same change there. remove() walks the same array.
constexpr std::array<std::string_view, 5> kClockProperties = {
    "varnelt:ClockOriginal", "varnelt:ClockOffset", "varnelt:ClockBody", "varnelt:ClockWritten", "varnelt:ClockFile"};

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The view borrows the bytes, so it must not outlive their buffer.
std::string_view textOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The path library keeps the dot in the extension, so it is cut off here: "IMG_1.HEIC" gives
// "heic", and a name without an extension gives an empty string.
std::string lowerExtension(const fs::path& p) {
    auto ext = p.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return unicode::lowercased(ext);
}

std::string lowerStem(const fs::path& p) { return unicode::lowercased(p.stem().string()); }

// Formats whose mark find() may take from a sidecar once their packets have given none. A TIFF
// counts only as a bare DNG, so a JPEG or an ordinary TIFF does not pick up a mark from a sidecar
// that happens to share its name.
bool takesSidecarMarks(std::span<const std::uint8_t> bytes) {
    const auto format = sniffPhotoFormat(bytes);
    return format == PhotoFormat::heif || format == PhotoFormat::png ||
           (format == PhotoFormat::tiff && EmbeddedState::isBareDNG(bytes));
}

}  // namespace

const std::string& ClockMark::emptyPacket() {
    // removeOnlyPacket() compares packets with this text to recognise one that holds nothing else,
    // so a change here also changes which packets may be dropped from a JPEG.
    static const std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Varnelt\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"/>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>\n";
    return packet;
}

std::optional<ClockMark> ClockMark::read(std::string_view text) {
    // The original and the offset are both required, because judging or undoing a correction needs
    // the two together. The other three properties may be missing without costing the mark.
    auto original = xmpValue("varnelt:ClockOriginal", text);
    if (!original) return std::nullopt;
    auto offsetText = xmpValue("varnelt:ClockOffset", text);
    if (!offsetText) return std::nullopt;
    const auto offset = parseInteger(trimmedBlanks(*offsetText));
    if (!offset) return std::nullopt;
    ClockMark mark;
    mark.original = std::move(*original);
    mark.offset = *offset;
    if (auto written = xmpValue("varnelt:ClockWritten", text)) mark.written = dates::parseISO8601(*written);
    mark.body = xmpValue("varnelt:ClockBody", text);
    mark.file = xmpValue("varnelt:ClockFile", text);
    return mark;
}

std::optional<ClockMark> ClockMark::readData(std::span<const std::uint8_t> bytes) {
    const auto text = textOf(bytes);
    if (!unicode::isValidUTF8(text)) return std::nullopt;
    return read(text);
}

std::optional<std::string> ClockMark::write(const ClockMark& mark, const std::optional<std::string>& text,
                                            std::int64_t shift, const std::optional<std::string>& captureDate) {
    // All edits go to a copy, so a refusal halfway leaves the caller's text as it was.
    std::string result = text ? *text : emptyPacket();
    if (!descriptionTag(result)) return std::nullopt;
    if (shift != 0) {
        // The offsets are collected once, before any replacement, and stay right only because each
        // new date is exactly as long as the old one. Moving "2024-05-01T10:00:00" by 3600 gives
        // "2024-05-01T11:00:00", 19 characters again; a result of another length is refused rather
        // than spliced in.
        for (const auto& entry : xmpDateValues(result)) {
            const auto date = ExifDate::parse(entry.value);
            if (!date) return std::nullopt;
            const auto moved = date->shifted(shift);
            if (!moved || moved->size() != entry.value.size()) return std::nullopt;
            result.replace(entry.offset, moved->size(), *moved);
        }
    }
    // This comes after the shift, so a CreateDate copied here has already been moved. The
    // captureDate argument is not moved here: with a shift, the caller must pass the date as it is
    // after the correction.
    if (!xmpValue("exif:DateTimeOriginal", result)) {
        std::optional<std::string> chosen;
        // Just the first 19 characters must read as an ISO date, but the whole value is copied,
        // with whatever follows them.
        if (auto created = xmpValue("xmp:CreateDate", result);
            created && ExifDate::parse(created->substr(0, 19)) && ExifDate::parse(created->substr(0, 19))->iso)
            chosen = created;
        else if (captureDate) chosen = xmpDate(*captureDate);
        if (chosen) {
            auto set = settingXMPValue("exif:DateTimeOriginal", chosen, std::string(exifNamespaceURI), result);
            if (!set) return std::nullopt;
            result = std::move(*set);
        }
    }
    // Same order as kClockProperties. An empty entry makes the loop below remove that property, so
    // fields of an earlier mark do not survive into this one.
    const std::optional<std::string> values[] = {
        mark.original, std::to_string(mark.offset), mark.body,
        mark.written ? std::optional<std::string>(dates::iso8601(*mark.written, TimeZone::current())) : std::nullopt,
        mark.file};
    for (std::size_t i = 0; i < kClockProperties.size(); ++i) {
        auto set = settingXMPValue(kClockProperties[i], values[i], std::string(namespaceURI), result);
        if (!set) return std::nullopt;
        result = std::move(*set);
    }
    // A field holding text that reads as another property's attribute would make the text say
    // something else than the mark: such a mark cannot be written.
    const auto back = read(result);
    // The time of writing is the one field not compared.
    if (!back || back->original != mark.original || back->offset != mark.offset || back->body != mark.body ||
        back->file != mark.file)
        return std::nullopt;
    return result;
}

std::string ClockMark::remove(std::string_view text) {
    std::string result(text);
    for (auto property : kClockProperties) {
        // A property that cannot be taken out leaves the text unchanged and the loop goes on, so
        // this function has no failure to report. The namespace declaration has to go last, since
        // the properties above still use its prefix.
        if (auto set = settingXMPValue(property, std::nullopt, std::nullopt, result)) result = std::move(*set);
    }
    return droppingUnusedPrefix(prefix, result);
}

// With an original of 2024-05-01T10:00:00 and an offset of 3600, a photo at 11:00:00 is valid, one
// at 10:00:00 is stale and one at 12:00:00 is inconsistent. Two ways of moving the original are
// accepted, by the zone's clock and by plain calendar arithmetic, since they can disagree across a
// change of the zone's UTC offset.
ClockMark::Validity ClockMark::validity(std::string_view photoDate, const TimeZone& zone) const {
    // Cutting at 19 characters drops a fraction or zone suffix, which would otherwise spoil the
    // comparison.
    const auto photo = xmpDate(photoDate.substr(0, 19));
    if (!photo) return Validity::inconsistent;
    if (const auto date = ExifDate::parse(original)) {
        // The photo's date has a value by now, so a shift that fails gives an empty result and
        // cannot match it.
        if (date->shiftedInZone(offset, zone) == photo) return Validity::valid;
        if (date->shifted(offset) == photo) return Validity::valid;
    }
    return *photo == original ? Validity::stale : Validity::inconsistent;
}

std::optional<std::string> ClockMark::corrected(const TimeZone& zone) const {
    const auto date = ExifDate::parse(original);
    if (!date) return std::nullopt;
    return date->shiftedInZone(offset, zone);
}

// This can differ from the offset when the zone's UTC offset changes between the two dates.
// sidecarText() uses it to move a sidecar's dates back by the seconds their text really moved.
std::optional<std::int64_t> ClockMark::wallClockOffset(const TimeZone& zone) const {
    const auto from = ExifDate::parse(original);
    const auto moved = corrected(zone);
    const auto to = moved ? ExifDate::parse(*moved) : std::nullopt;
    if (!from || !to) return std::nullopt;
    return from->seconds(*to);
}

// Plain subtraction between instants, with no zone involved, unlike corrected().
Instant ClockMark::beforeCorrection(Instant at) const { return at - std::chrono::seconds(offset); }

// With an offset of 3600, a measured 3600.4 leaves 0 and 3601.5 leaves 2.
double ClockMark::residual(double seconds) const { return std::round(seconds) - static_cast<double>(offset); }

// Comparing extensions alone lets a mark survive renaming the photo, while a mark written for
// IMG_1.CR3 is still refused for IMG_1.HEIC next to it.
bool ClockMark::matchesFile(const fs::path& photo) const {
    return !file || lowerExtension(fs::path(*file)) == lowerExtension(photo);
}

std::optional<std::string> ClockMark::xmpDate(std::string_view text) {
    const auto date = ExifDate::parse(text);
    if (!date) return std::nullopt;
    std::string iso(text);
    // The EXIF form differs from ISO at three positions: "2024:05:01 10:00:00" becomes
    // "2024-05-01T10:00:00". The fixed indexes rely on the parse above having accepted the text.
    if (!date->iso) {
        iso[4] = '-';
        iso[7] = '-';
        iso[10] = 'T';
    }
    return iso;
}

std::optional<ClockMark::Found> ClockMark::find(const fs::path& photo, const TimeZone& zone) {
    // The bytes are needed for a RAW photo too: its mark comes from the sidecar, but the date it
    // is judged against comes from the photo.
    const auto bytes = SafeReplace::readPhoto(photo).bytes;
    std::optional<Found> found;
    if (Sidecar::isRaw(photo)) {
        const auto sidecar = Sidecar::existing(photo);
        if (!sidecar) return std::nullopt;
        const auto read = LetturaSicura::leggi(*sidecar);
        if (read.caso() != LetturaSicura::Case::letto) return std::nullopt;
        auto mark = readData(*read.dati());
        if (!mark || !mark->matchesFile(photo)) return std::nullopt;
        found = Found{std::move(*mark), Source::sidecar};
    } else {
        const auto view = Bytes::borrowing(bytes);
        // The first packet with a readable mark wins; packets without one are passed over.
        for (const auto& range : xmpPacketRanges(view)) {
            const auto packet = std::span(bytes).subspan(static_cast<std::size_t>(range.start),
                                                         static_cast<std::size_t>(range.length()));
            if (auto mark = readData(packet)) {
                found = Found{std::move(*mark), Source::embedded};
                break;
            }
        }
        if (!found && takesSidecarMarks(bytes)) {
            auto mark = readNamedSidecar(photo);
            if (!mark) return std::nullopt;
            // A mark that names its file is checked against the photo's extension. One that names
            // none could belong to either of two photos sharing the sidecar, as IMG_1.HEIC and
            // IMG_1.PNG share IMG_1.xmp, so any such twin rules it out.
            if (mark->file ? !mark->matchesFile(photo) : ClockWrite::sidecarTwin(photo).has_value())
                return std::nullopt;
            found = Found{std::move(*mark), Source::sidecar};
        }
    }
    if (!found) return std::nullopt;
    const auto principal = DateField::principal(DateField::locate(bytes));
    // A photo without a principal date still returns its mark, as inconsistent, so the caller can
    // tell this from having no mark.
    found->validity = principal ? found->mark.validity(principal->value, zone) : Validity::inconsistent;
    return found;
}

std::optional<ClockMark> ClockMark::readNamedSidecar(const fs::path& photo) {
    for (const char* ext : {".xmp", ".XMP"}) {
        auto sidecar = photo;
        sidecar.replace_extension(ext);
        const auto read = LetturaSicura::leggi(sidecar);
        if (read.caso() != LetturaSicura::Case::letto) continue;
        // The first sidecar that can be read settles the matter: if it holds no mark, the other
        // spelling is not tried.
        return readData(*read.dati());
    }
    return std::nullopt;
}

std::optional<ClockMark> ClockMark::findValid(const fs::path& photo, const TimeZone& zone) {
    auto found = find(photo, zone);
    if (!found || found->validity != Validity::valid) return std::nullopt;
    return std::move(found->mark);
}

std::string_view toText(ClockMark::Source source) {
    return source == ClockMark::Source::embedded ? "embedded" : "sidecar";
}

std::string_view toText(ClockMarkPlace place) { return place == ClockMarkPlace::embedded ? "embedded" : "sidecar"; }

namespace {

// Whole seconds when the instant has no fraction, else milliseconds.
std::string writtenText(Instant at) {
    const bool whole = std::chrono::time_point_cast<std::chrono::seconds>(at) == at;
    return dates::iso8601(at, TimeZone::utc(), !whole);
}

// Null counts as absent, but a value of any other type than string makes get() throw.
std::optional<std::string> optionalText(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ClockMark& mark) {
    j = nlohmann::ordered_json::object();
    j["original"] = mark.original;
    j["offset"] = mark.offset;
    if (mark.body) j["body"] = *mark.body;
    if (mark.written) j["written"] = writtenText(*mark.written);
    if (mark.file) j["file"] = *mark.file;
}

void from_json(const nlohmann::json& j, ClockMark& mark) {
    if (!j.is_object()) JsonRead::refuse("a clock mark must be an object", j);
    // Decoding fills a local and assigns it at the end, so a refusal leaves the caller's mark
    // untouched.
    ClockMark read;
    read.original = j.at("original").get<std::string>();
    const auto& offset = j.at("offset");
    if (!offset.is_number_integer()) JsonRead::refuse("offset must be an integer", offset);
    // Without this check an unsigned value above the signed maximum would wrap:
    // 9223372036854775808 would come out as a negative offset.
    if (offset.is_number_unsigned() && offset.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        JsonRead::refuse("offset out of range", offset);
    read.offset = offset.get<std::int64_t>();
    read.body = optionalText(j, "body");
    if (auto written = optionalText(j, "written")) {
        read.written = dates::parseISO8601(*written);
        if (!read.written) JsonRead::refuse("written is not an ISO 8601 date", j.at("written"));
    }
    read.file = optionalText(j, "file");
    mark = std::move(read);
}

void to_json(nlohmann::ordered_json& j, ClockMarkPlace place) { j = std::string(toText(place)); }

void from_json(const nlohmann::json& j, ClockMarkPlace& place) {
    const auto text = j.get<std::string>();
    if (text == "embedded") place = ClockMarkPlace::embedded;
    else if (text == "sidecar") place = ClockMarkPlace::sidecar;
    else JsonRead::refuse("not a clock mark place", j);
}

namespace EmbeddedState {

bool isBareDNG(std::span<const std::uint8_t> photo) {
    if (sniffPhotoFormat(photo) != PhotoFormat::tiff) return false;
    try {
        const TIFFStructure tiff(Bytes::borrowing(photo), 0);
        if (tiff.ifds.empty()) return false;
        // 50706 is the DNG version tag and 700 the XMP tag. A TIFF whose structure cannot be read
        // counts as not bare, through the catch below.
        return tiff.ifds.front().entry(50706) != nullptr && tiff.ifds.front().entry(700) == nullptr;
    } catch (const PhotoFileError&) { return false; }
}

}  // namespace EmbeddedState

namespace ClockWrite {

std::optional<fs::path> sidecarTwin(const fs::path& photo) {
    static const std::set<std::string> extensions = [] {
        std::set<std::string> set = Sidecar::rawExtensions();
        set.insert({"dng", "heic", "heif", "hif", "png"});
        return set;
    }();
    // A bare file name has an empty parent, which cannot be listed, so "." stands in for it. The
    // path returned is built on the original parent and keeps the caller's form, "IMG_1.PNG"
    // rather than "./IMG_1.PNG".
    const fs::path folder = photo.parent_path().empty() ? fs::path(".") : photo.parent_path();
    const std::string name = unicode::lowercased(photo.filename().string());
    const std::string stem = lowerStem(photo);
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path other = entry.path().filename();
        // The photo itself is skipped by its lowercased name, so a spelling that differs only in
        // letter case is not taken for a twin.
        if (unicode::lowercased(other.string()) == name || lowerStem(other) != stem) continue;
        if (extensions.count(lowerExtension(other))) return photo.parent_path() / other;
    }
    return std::nullopt;
}

}  // namespace ClockWrite

}  // namespace varnelt
