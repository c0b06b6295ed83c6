/*
 * Gathers capture time, camera and owner from a photo's metadata. Reading starts from the head of
 * the file, whose properties are handed to of, and a standard exception on the way ends in empty
 * facts. Raw text is cut and repaired by lossy before it is trimmed or parsed. The zone offset is
 * settled before the date, because the date is read in that zone; without an offset the current
 * zone is used, so the instant then depends on where the code runs.
 */
#include "credit/photo_facts.hpp"

#include <vector>

#include "photo_file/bytes.hpp"
#include "photo_file/file_head.hpp"
#include "photo_file/heif_exif.hpp"
#include "platform/image_properties.hpp"
#include "platform/integer_text.hpp"
#include "platform/unicode.hpp"

namespace varnelt::PhotoFacts {

namespace {

// Text as the in-file reader takes it: up to the first zero byte, invalid UTF-8 replaced.
std::string lossy(std::string_view raw) {
    const std::string_view kept = raw.substr(0, raw.find('\0'));
    return decodeUTF8Lossy(std::span(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()));
}

std::optional<std::string> text(const ImageProperties& properties, std::string_view key) {
    auto raw = properties.text(key);
    if (!raw) return std::nullopt;
    return lossy(*raw);
}

// Trimmed of white space, newlines and control characters at both ends.
std::string trimmedOfControls(std::string_view value) {
    // Works on code points, so that a blank or control character of several bytes is dropped
    // whole.
    const auto points = unicode::toUTF32(value);
    auto dropped = [](char32_t c) { return unicode::isWhiteSpaceOrNewline(c) || unicode::isControl(c); };
    std::size_t begin = 0, end = points.size();
    while (begin < end && dropped(points[begin])) ++begin;
    while (end > begin && dropped(points[end - 1])) --end;
    return unicode::toUTF8(std::u32string_view(points).substr(begin, end - begin));
}

std::optional<std::string> nonEmpty(std::string value) {
    if (value.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<TimeZone> offsetZone(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The first grapheme has to be the bare sign: a plus joined to a combining mark is one
    // grapheme and matches neither sign below.
    const std::size_t first = unicode::graphemeBoundaries(text).at(1);
    const std::string_view sign = text.substr(0, first);
    std::vector<std::int64_t> numbers;
    std::string_view rest = text.substr(first);
    // Empty pieces and pieces that are no integer are skipped, and the count of numbers decides
    // afterwards. "+02:30" gives 2 and 30, so 2 * 3600 + 30 * 60 = 9000 seconds, while "+0200"
    // gives a single number and no zone.
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto piece = rest.substr(0, colon);
        if (!piece.empty())
            if (const auto number = parseInteger(piece)) numbers.push_back(*number);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if ((sign != "+" && sign != "-") || numbers.size() != 2) return std::nullopt;
    // Numbers read from a file: keep the arithmetic inside what a zone can be.
    if (numbers[0] < -100 || numbers[0] > 100 || numbers[1] < -10'000 || numbers[1] > 10'000) return std::nullopt;
    // At the limits this is 360,000 + 600,000 = 960,000 seconds, which fits an int.
    auto seconds = static_cast<int>(numbers[0] * 3600 + numbers[1] * 60);
    if (sign == "-") seconds = -seconds;
    try {
        return TimeZone::fixedOffset(seconds);
    } catch (const std::invalid_argument&) { return std::nullopt; }
}

std::optional<Instant> captureDate(std::string_view text, const TimeZone& zone) {
    std::size_t end = 0;
    // Counts code points, not bytes, so the cut does not fall inside a character. A shorter text
    // goes to the parser whole.
    for (int n = 0; n < 19 && end < text.size(); ++n) (void)unicode::decodeOne(text, end);
    return dates::parse(text.substr(0, end), "yyyy:MM:dd HH:mm:ss", zone);
}

Facts of(const ImageProperties& properties) {
    Facts facts;
    auto dateText = text(properties, "Exif.Photo.DateTimeOriginal");
    // DateTime stands in when DateTimeOriginal is absent, not when its text fails to parse.
    if (!dateText) dateText = text(properties, "Exif.Image.DateTime");
    if (const auto offset = text(properties, "Exif.Photo.OffsetTimeOriginal")) facts.timeZone = offsetZone(*offset);
    if (const auto model = text(properties, "Exif.Image.Model")) {
        facts.model = std::string(unicode::trimWhiteSpace(*model));
        facts.camera = nonEmpty(*facts.model);
    }
    if (const auto serial = text(properties, "Exif.Photo.BodySerialNumber"))
        facts.serial = nonEmpty(std::string(unicode::trimWhiteSpace(*serial)));
    std::optional<std::string> byline;
    if (const auto* value = properties.find("Iptc.Application2.Byline")) {
        if (value->kind == ImageProperties::Value::Kind::list) {
            std::string joined;
            for (const auto& name : value->texts) joined += (joined.empty() ? "" : "; ") + lossy(name);
            byline = std::move(joined);
        } else if (value->kind == ImageProperties::Value::Kind::text) {
            byline = lossy(value->texts.front());
        }
    }
    if (dateText) facts.date = captureDate(*dateText, facts.timeZone.value_or(TimeZone::current()));
    auto firstOf = [&](std::optional<std::string> tiff, const std::optional<std::string>& iptc) {
        // A value of blanks or control characters alone trims to nothing and lets the IPTC one
        // take its place.
        auto chosen = tiff ? trimmedOfControls(*tiff) : std::string();
        if (chosen.empty() && iptc) chosen = trimmedOfControls(*iptc);
        return nonEmpty(std::move(chosen));
    };
    facts.artist = firstOf(text(properties, "Exif.Image.Artist"), byline);
    facts.copyright =
        firstOf(text(properties, "Exif.Image.Copyright"), text(properties, "Iptc.Application2.Copyright"));
    return facts;
}

Facts read(const std::filesystem::path& photo) {
    try {
        const auto head = FileHead::load(photo, FileHead::kDefaultLimit);
        // Exif.Image.ExifTag points to the EXIF block, so its presence is the sign that EXIF was
        // found. Without it the TIFF block of the HEIF item is tried, and its properties replace
        // the first ones altogether; if that fails too, the first ones are used.
        auto properties = ImageProperties::read(head.data);
        // Exiv2 0.27 skips the base offset of a HEIF item and finds no EXIF where there is some.
        if (!properties || !properties->find("Exif.Image.ExifTag"))
            if (const auto tiff = HEIFExif::tiffBlock(head.data))
                if (auto fromItem = ImageProperties::read(*tiff)) properties = std::move(fromItem);
        if (properties) return of(*properties);
    } catch (const std::exception&) {
        // Unreadable: nothing is known.
    }
    return {};
}

}  // namespace varnelt::PhotoFacts
