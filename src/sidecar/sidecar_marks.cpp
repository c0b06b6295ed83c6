/*
 * Reads cull marks and the orientation from XMP text and writes them back property by property.
 * The public readers check the bytes for UTF-8, then look properties up through a Packet; readText
 * combines the values into one Marks and settles which property wins. setMarks uses the same
 * readText to write colour and flag only where they differ. Its order matters: the stars go first,
 * as they can replace a rating of -1, and only then are the current marks read for the other two.
 */
#include "sidecar/sidecar_marks.hpp"

#include "platform/unicode.hpp"

namespace varnelt {

namespace {

constexpr std::string_view kLabelColor = "photoshop:LabelColor";
constexpr std::string_view kPick = "xmpDM:pick";
constexpr std::string_view kGood = "xmpDM:good";
constexpr std::string_view kOrientation = "tiff:Orientation";

// The view points into data without a copy, so it must not outlive those bytes.
std::optional<std::string_view> utf8(std::span<const std::uint8_t> data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (!unicode::isValidUTF8(text)) return std::nullopt;
    return text;
}

// An optional sign, then ASCII digits only, fitting in 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number so that the most negative value fits too.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        // Checked before the multiplication, as signed overflow is undefined. Division rounds
        // toward zero, which gives the exact limit: at -922337203685477580 a next digit 8 passes
        // and gives INT64_MIN, while 9 is refused.
        if (value < (INT64_MIN + d) / 10) return std::nullopt;
        value = value * 10 - d;
    }
    if (negative) return value;
    // Without a minus sign this is 9223372036854775808, one above the largest value, and cannot be
    // negated.
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

// A value that is no whole number, such as "3.5", counts as no property at all.
std::optional<std::int64_t> integerProperty(std::string_view name, const XMPText::Packet& text) {
    auto value = SidecarMarks::readProperty(name, text);
    if (!value) return std::nullopt;
    return decimalInteger(unicode::trimWhiteSpace(*value));
}

bool holdsMinusOne(const std::optional<std::string>& value) { return value && unicode::trimWhiteSpace(*value) == "-1"; }

std::optional<Marks> readText(std::string_view whole) {
    const XMPText::Packet text(whole);
    const auto rating = integerProperty(SidecarMarks::xmpName("Rating", text), text);
    const auto label = SidecarMarks::readProperty(SidecarMarks::xmpName("Label", text), text);
    const auto labelColor = SidecarMarks::readProperty(kLabelColor, text);
    const auto pick = integerProperty(kPick, text);
    if (!rating && !label && !labelColor && !pick) return std::nullopt;

    std::optional<LabelColor> color;
    if (labelColor) color = labelColorFromText(unicode::lowercased(*labelColor));
    // The label's name decides only when photoshop:LabelColor is missing or holds no known colour.
    if (!color && label) color = LabelProfile::color(*label);

    Flag flag = Flag::none;
    if (pick) flag = *pick == -1 ? Flag::reject : (*pick == 1 ? Flag::pick : Flag::none);
    // A rating of -1 overrides the pick: with xmpDM:pick at 1 the photo still reads as rejected.
    if (rating == -1) flag = Flag::reject;
    return Marks(rating.value_or(0), color, flag, 0);
}

// Collects the outcome of the property writes of one edit: any refusal refuses the edit.
struct Edit {
    std::string text;
    bool refused = false;

    // After a refusal later writes do nothing, but text may hold earlier ones, so setMarks checks
    // refused before it hands the text out.
    void set(std::string_view name, std::optional<std::string> value) {
        if (!refused && !SidecarPatch::setProperty(name, value, text)) refused = true;
    }
    std::string name(std::string_view localName) const { return SidecarMarks::xmpName(localName, text); }
};

// The rating for the stars: 1 to 5 as they are; 0 as "0" or no rating at all.
std::optional<std::string> ratingFor(int stars, bool keepZero) {
    if (stars > 0) return std::to_string(stars);
    if (keepZero) return std::string("0");
    return std::nullopt;
}

// Text that is not UTF-8 would be edited into a text the readers see as empty, so it is refused
// like a text without a description.
bool isEditable(std::string_view text) {
    return unicode::isValidUTF8(text) && XMPText::firstDescriptionTag(text).has_value();
}

}  // namespace

namespace SidecarMarks {

std::optional<Marks> read(std::span<const std::uint8_t> data) {
    auto text = utf8(data);
    if (!text) return std::nullopt;
    return readText(*text);
}

bool hasRating(std::span<const std::uint8_t> data) {
    auto text = utf8(data);
    if (!text) return false;
    const XMPText::Packet packet(*text);
    // A value such as "abc" gives true here, though read ignores it.
    return readProperty("xmp:Rating", packet).has_value() || readProperty("xap:Rating", packet).has_value();
}

std::optional<std::string> label(std::span<const std::uint8_t> data) {
    auto text = utf8(data);
    if (!text) return std::nullopt;
    const XMPText::Packet packet(*text);
    return readProperty(xmpName("Label", packet), packet);
}

std::optional<int> orientation(std::span<const std::uint8_t> data) {
    auto text = utf8(data);
    if (!text) return std::nullopt;
    auto value = integerProperty(kOrientation, XMPText::Packet(*text));
    if (!value || *value < 1 || *value > 8) return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace SidecarMarks

namespace SidecarPatch {

std::optional<std::string> setOrientation(int exifOrientation, Instant date, const std::optional<std::string>& text) {
    std::string t = text ? *text : std::string(templateText);
    if (!isEditable(t)) return std::nullopt;
    const std::string wanted = std::to_string(exifOrientation);
    // Compared as trimmed text: " 6 " equals "6", while "06" does not and is rewritten.
    if (auto current = SidecarMarks::readProperty(kOrientation, t);
        current && unicode::trimWhiteSpace(*current) == wanted)
        return t;
    if (!setProperty(kOrientation, wanted, t)) return std::nullopt;
    stampMetadataDate(date, t);
    return t;
}

std::optional<std::string> setMarks(const Marks& marks, MarkFields fields, const LabelProfile& profile, Instant date,
                                    const std::optional<std::string>& text, bool keepZero) {
    Edit edit{text ? *text : std::string(templateText)};
    if (!isEditable(edit.text)) return std::nullopt;

    if (fields.contains(MarkFields::stars)) {
        const std::string rating = edit.name("Rating");
        const bool ratedReject = holdsMinusOne(SidecarMarks::readProperty(rating, edit.text));
        // marks.flag counts here even when fields holds only the stars. With a rating of -1 and
        // reject in the marks, 0 stars leave the -1 in place and 3 stars make it "3".
        if (marks.flag == Flag::reject && ratedReject) {
            // Stars on a photo rejected by its rating: keep the rejection in the pick properties.
            if (marks.stars > 0) {
                edit.set(rating, std::to_string(marks.stars));
                edit.set(kPick, "-1");
                edit.set(kGood, "false");
            }
        } else {
            edit.set(rating, ratingFor(marks.stars, keepZero));
        }
    }

    // Read after the stars, so that a -1 they replaced no longer shows as a reject.
    const Marks current = readText(edit.text).value_or(Marks::unmarked);

    // Colours are compared, not label texts: a label that already reads as the wanted colour keeps
    // its wording, and one of no known colour stays when none is wanted.
    if (fields.contains(MarkFields::color) && marks.color != current.color) {
        // Both go, because readText falls back from one to the other and either could bring the
        // colour back.
        if (!marks.color) {
            edit.set(edit.name("Label"), std::nullopt);
            edit.set(kLabelColor, std::nullopt);
        } else {
            edit.set(edit.name("Label"), LabelProfile::name(*marks.color, profile));
            edit.set(kLabelColor, std::string(toText(*marks.color)));
        }
    }

    if (fields.contains(MarkFields::flag)) {
        if (marks.flag == Flag::reject) {
            if (current.flag != Flag::reject) {
                edit.set(kPick, "-1");
                edit.set(kGood, "false");
            }
        } else {
            const std::string rating = edit.name("Rating");
            // A -1 left here would override the pick in readText, so the stars replace it even
            // when fields does not hold them.
            if (holdsMinusOne(SidecarMarks::readProperty(rating, edit.text)))
                edit.set(rating, ratingFor(marks.stars, keepZero));
            // current was read before the rating changed just above, so a reject held only by the
            // rating still counts as a difference.
            if (marks.flag != current.flag) {
                if (marks.flag == Flag::pick) {
                    edit.set(kPick, "1");
                    edit.set(kGood, "true");
                } else if (SidecarMarks::readProperty(kPick, edit.text)) {
                    // Clearing sets an existing pick to 0 but creates none: a photo rejected only
                    // by its rating gets no xmpDM:pick.
                    edit.set(kPick, "0");
                    edit.set(kGood, std::nullopt);
                }
            }
        }
    }

    if (edit.refused) return std::nullopt;
    // Unlike setOrientation, this stamps the date even when no property changed.
    stampMetadataDate(date, edit.text);
    return std::move(edit.text);
}

}  // namespace SidecarPatch

}  // namespace varnelt
