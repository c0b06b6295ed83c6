/*
 * Reads and changes single XMP properties by matching patterns on the raw text, and finds capture
 * dates inside a photo's bytes. An edit first needs the description tag, then replaces or erases
 * the property where it stands; only a property not found as attribute or element is inserted, at
 * the place and with the spacing that the tag's own layout suggests. The date search runs the
 * other way, from bytes to packets to values, and adds each packet's start to the offsets found in
 * its text. Patterns go through the Regex cache, and no other state is kept between calls.
 */
#include "capture_time/xmp_helpers.hpp"

#include <algorithm>

#include "capture_time/exif_date.hpp"
#include "platform/byte_span.hpp"
#include "platform/regex.hpp"
#include "sidecar/xmp_text.hpp"

namespace varnelt {

namespace {

// Before a name: no letter, digit, underscore or colon, so that a name never matches the tail
// of a longer one.
constexpr std::string_view kNameGuard = "(?<![A-Za-z0-9_:])";
// The group takes in both quotes, so a match ends just after the closing one; settingXMPValue
// reads the quote style from that last character. A value may hold the other kind of quote.
constexpr std::string_view kQuotedValue = "\\s*=\\s*(\"[^\"]*\"|'[^']*')";

std::string escaped(std::string_view name) { return escapePattern(name); }

// Fixed patterns are compiled once; one that does not compile matches nothing.
std::optional<RegexMatch> firstMatch(const std::string& pattern, std::string_view text, std::size_t from = 0) {
    try {
        return Regex::cached(pattern).firstMatch(text, from);
    } catch (const RegexError&) { return std::nullopt; }
}

std::vector<RegexMatch> allMatches(const std::string& pattern, std::string_view text) {
    try {
        return Regex::cached(pattern).allMatches(text);
    } catch (const RegexError&) { return {}; }
}

std::string attributePattern(std::string_view name) {
    return std::string(kNameGuard) + escaped(name) + std::string(kQuotedValue);
}

// The text may hold no "<", so an element with children does not match and is left alone. An
// opening tag with attributes or blanks before its ">" does not match either.
std::string elementPattern(std::string_view name) {
    const std::string n = escaped(name);
    return "<" + n + ">[^<]*</" + n + ">";
}

// The search resumes after the inserted text; otherwise "&" replaced by "&amp;" would be found
// again without end. The text looked for must not be empty.
void replaceEvery(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::string escapedValue(std::string_view value, bool apostrophes) {
    std::string out(value);
    // The ampersand goes first: done later, it would escape the entities just written, and "<"
    // would end as "&amp;lt;".
    replaceEvery(out, "&", "&amp;");
    replaceEvery(out, "<", "&lt;");
    replaceEvery(out, ">", "&gt;");
    replaceEvery(out, "\"", "&quot;");
    if (apostrophes) replaceEvery(out, "'", "&apos;");
    return out;
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isLineBreak(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The part before the colon: "exif:DateTimeOriginal" gives "exif". A name without a colon comes
// back whole.
std::string_view prefixOf(std::string_view name) { return name.substr(0, name.find(':')); }

}  // namespace

std::optional<std::string> xmpValue(std::string_view name, std::string_view text) {
    const std::string n = escaped(name);
    // Unlike kQuotedValue, these groups leave the quotes out. The order decides, not the position:
    // an attribute wins over an element that stands earlier in the text.
    const std::string patterns[] = {
        std::string(kNameGuard) + n + "\\s*=\\s*\"([^\"]*)\"",
        std::string(kNameGuard) + n + "\\s*=\\s*'([^']*)'",
        "<" + n + ">([^<]*)</" + n + ">",
    };
    for (const auto& pattern : patterns) {
        auto match = firstMatch(pattern, text);
        if (!match) continue;
        std::string value(match->group(text, 1));
        replaceEvery(value, "&quot;", "\"");
        replaceEvery(value, "&apos;", "'");
        replaceEvery(value, "&lt;", "<");
        replaceEvery(value, "&gt;", ">");
        replaceEvery(value, "&amp;", "&");  // last, so that "&amp;lt;" stays "&lt;"
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> settingXMPValue(std::string_view name, const std::optional<std::string>& value,
                                           const std::optional<std::string>& namespaceURI, std::string_view text) {
    // Checked before the property is looked for, so a replacement or removal also gives nothing
    // when the tag is missing, even if the property itself is there.
    const auto tag = descriptionTag(text);
    if (!tag) return std::nullopt;
    std::string out(text);

    if (auto match = firstMatch(attributePattern(name), text)) {
        if (value) {
            // The value keeps the quotes it had, and an apostrophe is escaped only inside
            // apostrophes. Blanks around the equals sign are dropped: name = 'a' becomes name='b'.
            const char quote = text[match->end() - 1] == '\'' ? '\'' : '"';
            const std::string written = std::string(name) + "=" + quote + escapedValue(*value, quote == '\'') + quote;
            out.replace(match->begin(), match->end() - match->begin(), written);
        } else {
            // The white space before the attribute goes with it, line breaks included, so an
            // attribute on its own line leaves no empty line. What follows it stays and still
            // separates its neighbours.
            std::size_t start = match->begin();
            while (start > 0 && isWhitespace(text[start - 1])) --start;
            out.erase(start, match->end() - start);
        }
        return out;
    }

    if (auto match = firstMatch(elementPattern(name), text)) {
        if (value) {
            const std::string written =
                "<" + std::string(name) + ">" + escapedValue(*value, false) + "</" + std::string(name) + ">";
            out.replace(match->begin(), match->end() - match->begin(), written);
        } else {
            // Only blanks are taken here, not line breaks, so that the line before is not joined
            // to this one. With an element alone on its line, the break before it stays and the
            // one after it goes, both bytes of a CR LF pair.
            std::size_t start = match->begin();
            while (start > 0 && isBlank(text[start - 1])) --start;
            std::size_t end = match->end();
            // A line that held only the element goes with its line break.
            if (start > 0 && isLineBreak(text[start - 1]) && end < text.size() && isLineBreak(text[end]))
                end += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
            out.erase(start, end - start);
        }
        return out;
    }

    // Removing a property that is not there leaves the text unchanged, which still counts as
    // success.
    if (!value) return out;
    const std::string separator = attributeSeparator(text.substr(tag->start, tag->end - tag->start));
    std::string addition;
    const std::string_view prefix = prefixOf(name);
    if (namespaceURI && !isPrefixDeclared(prefix, text, tag->end))
        addition += separator + "xmlns:" + std::string(prefix) + "=\"" + *namespaceURI + "\"";
    addition += separator + std::string(name) + "=\"" + escapedValue(*value, false) + "\"";
    // The addition begins with its own separator and lands right behind a name or a closing quote,
    // so whatever followed that point keeps its own spacing.
    out.insert(declarationPoint(text, tag->start, tag->end), addition);
    return out;
}

std::string droppingUnusedPrefix(std::string_view prefix, std::string_view text) {
    const std::string p = escaped(prefix);
    // A declaration reads "xmlns:p=", with no colon after the prefix, so it does not count as a
    // use. The second look-behind keeps a longer prefix that ends in the same letters from
    // counting. A use anywhere keeps the declaration, even one in plain text.
    if (firstMatch("(?<!xmlns:)(?<![A-Za-z0-9_])" + p + ":[A-Za-z]", text)) return std::string(text);
    std::string out(text);
    if (auto match = firstMatch("\\s+xmlns:" + p + std::string(kQuotedValue), text))
        out.erase(match->begin(), match->end() - match->begin());
    return out;
}

// Quotes are tracked because ">" may stand inside an attribute value. In <rdf:Description
// a:b="x>y"/> the first ">" is passed over and the end is 26, at the "/", so text inserted before
// the end stays inside the tag. A quote that is not closed gives nothing.
std::optional<TextSpan> descriptionTag(std::string_view text) {
    constexpr std::string_view kOpening = "<rdf:Description";
    const std::size_t start = text.find(kOpening);
    if (start == std::string_view::npos) return std::nullopt;
    char quote = 0;
    for (std::size_t i = start + kOpening.size(); i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            const std::size_t end = text[i - 1] == '/' ? i - 1 : i;
            return TextSpan{start, end};
        }
    }
    return std::nullopt;
}

std::string attributeSeparator(std::string_view tagText) {
    const auto lastBreak = std::find_if(tagText.rbegin(), tagText.rend(), isLineBreak);
    if (lastBreak == tagText.rend()) return " ";
    // The reverse iterator's distance to rend() is the index just after the break. For a tag whose
    // last line is three blanks and an attribute, the result is a line break and three blanks.
    const std::string_view lastLine = tagText.substr(static_cast<std::size_t>(tagText.rend() - lastBreak));
    // A last line made only of blanks has no first other character; the minimum turns that npos
    // into the line's length.
    const std::size_t indent = std::min(lastLine.find_first_not_of(" \t"), lastLine.size());
    return "\n" + std::string(lastLine.substr(0, indent));
}

// The search starts at the beginning of the text, not at the tag, because a declaration on an
// enclosing element holds for the tag too.
bool isPrefixDeclared(std::string_view prefix, std::string_view text, std::size_t end) {
    return firstMatch("xmlns:" + std::string(prefix) + "\\s*=", text.substr(0, std::min(end, text.size()))).has_value();
}

std::size_t declarationPoint(std::string_view text, std::size_t tagStart, std::size_t tagEnd) {
    static const std::string kAttribute = "\\s[A-Za-z][A-Za-z0-9_.-]*:[A-Za-z0-9_.-]+" + std::string(kQuotedValue);
    // The 16 characters of "<rdf:Description", so the start must come from descriptionTag. With a
    // tag at 0 holding xmlns:a="u" a:b="1" after one space, the declaration ends at 28, and new
    // attributes go between the two.
    std::size_t point = tagStart + 16;
    const std::string_view tag = text.substr(tagStart, tagEnd - tagStart);
    std::size_t from = 0;
    while (auto match = firstMatch(kAttribute, tag, from)) {
        if (match->group(tag).find("xmlns:") != std::string_view::npos) point = tagStart + match->end();
        // An empty match cannot occur: the pattern takes at least a blank and a colon.
        from = match->end();
    }
    return point;
}

std::vector<ByteRange> xmpPacketRanges(const Bytes& bytes) {
    const auto openings = bytes.offsets("<x:xmpmeta", 0);
    const auto closings = bytes.offsets("</x:xmpmeta>", 0);
    constexpr std::int64_t kClosingLength = 12;
    std::vector<ByteRange> ranges;
    std::int64_t endMarker = 0;
    std::size_t next = 0;
    for (const std::int64_t open : openings) {
        // An opening inside a packet already taken is passed over. The closings are walked with
        // one cursor that never goes back, which relies on both lists ascending.
        if (open < endMarker) continue;
        while (next < closings.size() && closings[next] < open) ++next;
        // No closing is left for this opening, so none is left for the later ones.
        if (next == closings.size()) break;
        const ByteRange range{open, closings[next] + kClosingLength};
        // A packet that is too long does not move the end marker: a later opening before the same
        // closing is still tried, so a stray opening far ahead does not hide a real packet.
        if (range.length() > kMaxXMPPacketLength) continue;
        ranges.push_back(range);
        endMarker = range.end;
    }
    return ranges;
}

std::vector<XMPDateValue> xmpDateValues(std::string_view text) {
    std::vector<XMPDateValue> values;
    for (const std::string_view property : kXMPDateProperties) {
        const std::string n = escaped(property);
        for (const std::string& opener : {std::string(kNameGuard) + n + "\\s*=\\s*[\"']", "<" + n + ">"}) {
            for (const auto& match : allMatches(opener, text)) {
                const std::size_t start = match.end();
                // An ISO date and time such as 2024-05-01T10:20:30 takes 19 bytes. Fractions and a
                // time zone after them stay out of the value, and a shorter rest of text cannot
                // hold one. The match ends inside the text, so the subtraction does not wrap.
                if (text.size() - start < 19) continue;
                // The cut counts bytes and may fall inside a character, hence the lossy decoding
                // before the parse.
                const std::string value = decodeUTF8Lossy(bytesOf(text.substr(start, 19)));
                const auto date = ExifDate::parse(value);
                if (!date || !date->iso) continue;
                values.push_back({start, std::string(property), value});
            }
        }
    }
    return values;
}

std::vector<DateField> xmpDateFields(std::span<const std::uint8_t> data) {
    const Bytes bytes = Bytes::borrowing(data);
    std::vector<DateField> fields;
    for (const auto& range : xmpPacketRanges(bytes)) {
        // The view is used unchecked because the range was found in these same bytes and so lies
        // within them.
        const auto packet = *bytes.view(range.start, range.length());
        const std::string text = decodeUTF8Lossy(packet);
        // A repaired byte would move the offsets after it; only a packet that is valid UTF-8 as
        // it stands gives offsets in the file.
        if (text != asText(packet)) continue;
        for (auto& value : xmpDateValues(text))
            fields.emplace_back(range.start + static_cast<std::int64_t>(value.offset), 0, std::move(value.value),
                                std::move(value.name));
    }
    return fields;
}

}  // namespace varnelt
