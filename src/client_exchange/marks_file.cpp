/*
 * Writes and reads the file that carries one photographer's marks for a list of photos. data()
 * builds the document with photoJson() for each photo, and read() takes it apart with photoFrom(),
 * after first testing the format and version. JSON exceptions raised while reading are turned into
 * MarksFileError, so callers learn only whether the file is no marks file or a newer one.
 * capturedText() makes the capture time text from a date and its fraction.
 */
#include "client_exchange/marks_file.hpp"

#include <nlohmann/json.hpp>

#include "client_exchange/json_fields.hpp"
#include "platform/hash.hpp"
#include "platform/json_writer.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace js = exchange_json;

namespace {

// The flag is text here, unlike the integer of the marks' own coding.
nlohmann::json photoJson(const MarksFile::Photo& p) {
    nlohmann::json j = {{"name", p.name}, {"size", p.size}};
    if (p.captured) j["captured"] = *p.captured;
    // Stars of 0, no colour, no flag and a rotation of 0 are left out; photoFrom() puts the same
    // defaults back when the members are absent.
    if (p.marks.stars > 0) j["stars"] = p.marks.stars;
    if (p.marks.color) j["color"] = std::string(toText(*p.marks.color));
    if (p.marks.flag == Flag::pick) j["flag"] = "pick";
    if (p.marks.flag == Flag::reject) j["flag"] = "reject";
    if (p.marks.rotation != 0) j["rotation"] = p.marks.rotation;
    return j;
}

MarksFile::Photo photoFrom(const nlohmann::json& j) {
    MarksFile::Photo p;
    p.name = js::text(j, "name");
    p.size = js::integer(j, "size");
    p.captured = js::optionalText(j, "captured");
    const std::int64_t stars = js::optionalInteger(j, "stars").value_or(0);
    const std::int64_t rotation = js::optionalInteger(j, "rotation").value_or(0);
    std::optional<LabelColor> color;
    // A colour of another type or an unknown name is no colour, never an error.
    if (const auto* c = js::optionalMember(j, "color"); c && c->is_string())
        color = labelColorFromText(c->get_ref<const std::string&>());
    Flag flag = Flag::none;
    // A word other than "pick" or "reject" leaves the flag at none, but a flag that is not text
    // throws, unlike a colour of the wrong type.
    if (auto f = js::optionalText(j, "flag")) {
        if (*f == "pick") flag = Flag::pick;
        else if (*f == "reject") flag = Flag::reject;
    }
    p.marks = Marks(stars, color, flag, rotation);
    return p;
}

}  // namespace

// The message is just the name of the error; error_ keeps the value itself.
MarksFileError::MarksFileError(MarksFile::ReadError error)
    : std::runtime_error(error == MarksFile::ReadError::notMarks ? "notMarks" : "newerVersion"), error_(error) {}

MarksFile::MarksFile(std::string photographer_, Instant created_, std::optional<std::string> folder_,
                     std::vector<Photo> photos_)
    : photographer(std::move(photographer_)),
      created(created_),
      folder(std::move(folder_)),
      photos(std::move(photos_)) {}

std::vector<std::uint8_t> MarksFile::data() const {
    nlohmann::json j = {{"format", format},
                        {"version", version},
                        {"photographer", photographer},
                        {"created", js::dateText(created)},
                        {"photos", nlohmann::json::array()}};
    if (folder) j["folder"] = *folder;
    for (const auto& p : photos) j["photos"].push_back(photoJson(p));
    JsonLayout layout;  // pretty, " : ", "/" as it is
    layout.finalNewline = true;
    const std::string text = writeJson(j, layout);
    return {text.begin(), text.end()};
}

MarksFile MarksFile::read(std::span<const std::uint8_t> bytes) {
    nlohmann::json j;
    // Only the format and version are read at first, so a newer file whose other members have
    // changed is reported as newerVersion and not as notMarks.
    Head head;
    try {
        j = js::parse(bytes);
        head.format = js::optionalText(j, "format");
        head.version = js::optionalInteger(j, "version");
    } catch (const nlohmann::json::exception&) { throw MarksFileError(ReadError::notMarks); }
    // The format first: a foreign file with a high version is no marks file at all.
    if (head.format != formatName) throw MarksFileError(ReadError::notMarks);
    // A missing or null version passes this test but is refused below, where integer() requires
    // the member.
    if (head.version && *head.version > currentVersion) throw MarksFileError(ReadError::newerVersion);
    try {
        MarksFile file(js::text(j, "photographer"), js::date(j, "created"), js::optionalText(j, "folder"), {});
        // The constructor does not take the format and version, so they are set from the file; an
        // older version number is kept as read.
        file.format = js::text(j, "format");
        file.version = js::integer(j, "version");
        for (const auto& p : js::array(j, "photos")) file.photos.push_back(photoFrom(p));
        return file;
    } catch (const nlohmann::json::exception&) { throw MarksFileError(ReadError::notMarks); }
}

std::optional<std::string> MarksFile::capturedText(std::optional<Instant> date,
                                                   std::optional<std::string_view> subsecond, const TimeZone& zone) {
    if (!date) return std::nullopt;
    // The time is written in the given zone, but the text carries no offset, so the same instant
    // gives different texts in different zones.
    std::string out = dates::format(*date, "yyyy-MM-dd'T'HH:mm:ss", zone);
    std::string numerals;
    // Only number characters of the fraction are kept, and as text, so leading zeros survive: "05
    // " after 10:20:30 gives "10:20:30.05". When none are left, no dot is added.
    if (subsecond) {
        for (char32_t c : unicode::toUTF32(*subsecond))
            if (unicode::isNumber(c)) unicode::appendUTF8(numerals, c);
    }
    if (!numerals.empty()) out += "." + numerals;
    return out;
}

}  // namespace varnelt

// Mixes in all four fields of a photo, with a fixed number in place of an absent capture time.
std::size_t std::hash<varnelt::MarksFile::Photo>::operator()(const varnelt::MarksFile::Photo& p) const noexcept {
    std::size_t h = std::hash<std::string>{}(p.name);
    h = varnelt::hashCombine(h, std::hash<std::int64_t>{}(p.size));
    h = varnelt::hashCombine(h, p.captured ? std::hash<std::string>{}(*p.captured) : 0x51);
    return varnelt::hashCombine(h, std::hash<varnelt::Marks>{}(p.marks));
}
