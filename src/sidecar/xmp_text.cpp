#include "sidecar/xmp_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <cctype>
#include <cstdint>
#include <unordered_map>

#include "platform/unicode.hpp"

namespace varnelt {

namespace XMPText {

namespace {

// The "<!" and "<?" of a text in order, each found by its rarer second byte: a text dense with
// "<" costs a byte scan, not a comparison at every "<". Both cursors only move forward.
class OpaqueStarts {
public:
    explicit OpaqueStarts(std::string_view text) : text_(text) {}

    // The first at or after `from`, which must not decrease from one call to the next.
    std::size_t next(std::size_t from) { return std::min(advance(bang_, '!', from), advance(question_, '?', from)); }

private:
    // `at` is the second byte of the last start found (0 before the first search).
    std::size_t advance(std::size_t& at, char second, std::size_t from) {
        while (at != std::string_view::npos && (at == 0 || at - 1 < from || text_[at - 1] != '<'))
            at = text_.find(second, std::max(at + 1, from + 1));
        return at == std::string_view::npos ? at : at - 1;
    }

    std::string_view text_;
    std::size_t bang_ = 0, question_ = 0;
};

// Only "<!" and "<?" open what masking blanks out.
bool needsMask(std::string_view text) { return OpaqueStarts(text).next(0) != std::string_view::npos; }

// Whether [lower, upper) reaches into the blanked inside of one of the spans (in text order).
bool reachesInside(const std::vector<TextRange>& spans, std::size_t lower, std::size_t upper) {
    auto s = std::upper_bound(spans.begin(), spans.end(), lower,
                              [](std::size_t at, const TextRange& r) { return at < r.upper; });
    return s != spans.end() && s->lower + 1 < upper;
}

}  // namespace

std::string masked(std::string_view text) {
    std::string out(text);
    // The "<" stays, so that a run of text stops at a comment as it did before.
    for (const auto& span : opaqueSpans(text))
        for (std::size_t i = span.lower + 1; i < span.upper; ++i) out[i] = '\x01';
    return out;
}

namespace {

// text.find(needle, from), looking for the needle past its leading "<" and "/" first: markup
// bytes may stand at every position of a text, a name's first letter seldom does.
std::size_t plainFind(std::string_view text, std::string_view needle, std::size_t from) {
    const std::size_t k = needle.find_first_not_of("</");
    if (k == 0 || k == std::string_view::npos) return text.find(needle, from);
    const auto lead = needle.substr(0, k), rest = needle.substr(k);
    for (auto at = text.find(rest, from + k); at != std::string_view::npos; at = text.find(rest, at + 1))
        if (text.substr(at - k, k) == lead) return at - k;
    return std::string_view::npos;
}

// Searches of one text as of its masked form, without making it: a needle holds no masking
// byte, so it stands there exactly where it stands in the text outside the blanked insides. The
// spans are found once, so that a loop over a name's occurrences costs a pass, not one a step.
class MaskedFinder {
public:
    explicit MaskedFinder(std::string_view text) : text_(text) {
        if (needsMask(text)) spans_ = opaqueSpans(text);
    }

    std::size_t find(std::string_view needle, std::size_t from) const {
        if (needle.empty() || spans_.empty()) return plainFind(text_, needle, from);
        for (auto at = plainFind(text_, needle, from); at != std::string_view::npos;
             at = plainFind(text_, needle, at + 1))
            if (!reachesInside(spans_, at, at + needle.size())) return at;
        return std::string_view::npos;
    }

private:
    std::string_view text_;
    std::vector<TextRange> spans_;
};

// Whether a pattern's "\b" holds right after a name that ends in a word character: the next
// character is none (ASCII is told here, anything else by the pattern itself).
bool wordEndsAt(std::string_view text, std::size_t i) {
    if (i >= text.size()) return true;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return !(std::isalnum(c) || c == '_');
    static const Regex& word = Regex::cached("^\\w");
    return !word.firstMatch(text.substr(i, 4));
}

}  // namespace

std::size_t find(std::string_view text, std::string_view needle, std::size_t from) {
    return MaskedFinder(text).find(needle, from);
}

std::optional<std::size_t> tagStart(std::string_view name, std::string_view text, NameEnd end, std::size_t from) {
    const std::string open = "<" + std::string(name);
    const MaskedFinder finder(text);
    for (auto at = finder.find(open, from); at != std::string_view::npos; at = finder.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        const bool ends = end == NameEnd::word ? wordEndsAt(text, after)
                                               : after < text.size() && (whiteSpaceAt(text, after) ||
                                                                         text[after] == '/' || text[after] == '>');
        if (ends) return at;
    }
    return std::nullopt;
}

std::optional<RegexMatch> search(const std::string& pattern, std::string_view text, std::size_t from) {
    if (!needsMask(text)) return Regex::cached(pattern).firstMatch(text, from);
    return Regex::cached(pattern).firstMatch(masked(text), from);
}

std::vector<RegexMatch> searchAll(const std::string& pattern, std::string_view text) {
    if (!needsMask(text)) return Regex::cached(pattern).allMatches(text);
    return Regex::cached(pattern).allMatches(masked(text));
}

TextRange rangeOf(const RegexMatch& match, std::size_t group, std::size_t offset) {
    const auto& g = match.groups.at(group);
    if (!g) return {offset, offset};
    return {g->first + offset, g->second + offset};
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool onlyBlanks(std::string_view text) { return std::all_of(text.begin(), text.end(), isBlank); }

bool isLineBreak(std::string_view text, std::size_t i) {
    return i < text.size() && text[i] == '\n' && !(i > 0 && text[i - 1] == '\r');
}

std::string_view lineEndOf(std::string_view text) {
    const auto lf = text.find('\n');
    return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

std::string withLineEnd(std::string block, std::string_view lineEnd) {
    if (lineEnd == "\n") return block;
    std::string out;
    out.reserve(block.size() + block.size() / 16);
    for (char c : block) {
        if (c == '\n') out += lineEnd;
        else out += c;
    }
    return out;
}

std::optional<std::size_t> lastLineBreakBefore(std::string_view text, std::size_t position) {
    position = std::min(position, text.size());
    while (position > 0) {
        --position;
        if (isLineBreak(text, position)) return position;
    }
    return std::nullopt;
}

std::size_t lineStart(std::string_view text, std::size_t position) {
    auto lb = lastLineBreakBefore(text, position);
    return lb ? *lb + 1 : 0;
}

std::string_view blanksAt(std::string_view text, std::size_t position) {
    std::size_t end = position;
    while (end < text.size() && isBlank(text[end])) ++end;
    return text.substr(position, end - position);
}

std::optional<std::size_t> firstDescription(std::string_view text) {
    auto at = XMPText::find(text, "<rdf:Description");
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::optional<TextRange> firstDescriptionTag(std::string_view text) {
    auto at = firstDescription(text);
    if (!at) return std::nullopt;
    // New attributes go right after the name; "<rdf:DescriptionX" is another element whose
    // name they would split.
    const std::size_t after = *at + std::string_view("<rdf:Description").size();
    if (after >= text.size() || !(isBlank(text[after]) || text[after] == '\n' || text[after] == '\r' ||
                                  text[after] == '/' || text[after] == '>'))
        return std::nullopt;
    return SidecarPatch::startTag(text, *at);
}

std::string_view prefixOf(std::string_view qualifiedName) {
    auto colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(0, colon);
}

bool hasElementStart(std::string_view name, std::string_view text, std::size_t from) {
    if (text.find(name, from) == std::string_view::npos) return false;
    return tagStart(name, text, NameEnd::spaceSlashOrClose, from).has_value();
}

bool hasAttribute(std::string_view name, std::string_view text) {
    if (text.find(name) == std::string_view::npos) return false;
    return searchAttribute(name, "(?<=\\s)" + escapePattern(name) + "\\s*=", text).has_value();
}

namespace {

std::size_t declarationEnd(std::string_view text, std::size_t from);
std::size_t endAfter(std::string_view text, std::string_view terminator, std::size_t from);

// The stretches of the text where an attribute name can stand: inside start tags, outside
// their quoted values. Produced tag by tag as the positions asked about move forward, so that
// one search costs one pass over the text however many look-alikes it meets.
class AttributeZones {
public:
    explicit AttributeZones(std::string_view text) : text_(text) {}

    // Every zone of the text, in order.
    std::vector<TextRange> all() && {
        while (more()) {}
        return std::move(zones_);
    }

    // Positions asked about must not decrease.
    bool contains(std::size_t position) {
        while (true) {
            while (next_ < zones_.size() && zones_[next_].upper <= position) ++next_;
            if (next_ < zones_.size()) return zones_[next_].lower <= position;
            if (!more()) return false;
        }
    }

private:
    bool more() {
        while (cursor_ < text_.size()) {
            const auto lt = text_.find('<', cursor_);
            if (lt == std::string_view::npos) break;
            const char second = lt + 1 < text_.size() ? text_[lt + 1] : '\0';
            if (second != '!' && second != '?' && second != '/') {
                scanStartTag(lt);
                return true;
            }
            const auto rest = text_.substr(lt);
            if (rest.starts_with("<!--")) cursor_ = endAfter(text_, "-->", lt + 4);
            else if (rest.starts_with("<![CDATA[")) cursor_ = endAfter(text_, "]]>", lt + 9);
            else if (second == '?') cursor_ = endAfter(text_, "?>", lt + 2);
            else if (second == '!') cursor_ = declarationEnd(text_, lt + 2);
            else cursor_ = endAfter(text_, ">", lt + 2);
        }
        cursor_ = text_.size();
        return false;
    }

    void scanStartTag(std::size_t lt) {
        std::size_t zoneStart = lt + 1;
        for (std::size_t i = lt + 1; i < text_.size(); ++i) {
            const char c = text_[i];
            if (!kEndsZone[static_cast<unsigned char>(c)]) continue;
            zones_.push_back({zoneStart, i});
            if (c == '>') {
                cursor_ = i + 1;
                return;
            }
            // A quoted value: the zone goes on after its closing quote.
            const auto close = text_.find(c, i + 1);
            if (close == std::string_view::npos) {
                cursor_ = text_.size();
                return;
            }
            i = close;
            zoneStart = close + 1;
        }
        zones_.push_back({zoneStart, text_.size()});
        cursor_ = text_.size();
    }

    static constexpr std::array<bool, 256> kEndsZone = [] {
        std::array<bool, 256> table{};
        table['"'] = table['\''] = table['>'] = true;
        return table;
    }();

    std::string_view text_;
    std::size_t cursor_ = 0;
    std::vector<TextRange> zones_;
    std::size_t next_ = 0;
};

}  // namespace

std::optional<RegexMatch> searchAttribute(const std::string& pattern, std::string_view text) {
    AttributeZones zones(text);
    const std::string m0 = masked(text);
    const Regex& regex = Regex::cached(pattern);
    std::size_t from = 0;
    while (auto m = regex.firstMatch(m0, from)) {
        if (zones.contains(m->begin())) return m;
        from = m->begin() + 1;
    }
    return std::nullopt;
}

std::optional<RegexMatch> searchAttribute(std::string_view name, const std::string& pattern, std::string_view text) {
    if (name.empty()) return searchAttribute(pattern, text);
    AttributeZones zones(text);
    const bool mask = needsMask(text);
    const std::string m0 = mask ? masked(text) : std::string();
    const std::string_view searched = mask ? std::string_view(m0) : text;
    const Regex& regex = Regex::cached(pattern);
    for (auto at = searched.find(name); at != std::string_view::npos; at = searched.find(name, at + 1))
        if (zones.contains(at))
            if (auto m = regex.matchAt(searched, at)) return m;
    return std::nullopt;
}

std::optional<TextRange> bareElement(std::string_view name, std::string_view text) {
    // The leftmost "<name>" ... "</name>" with the shortest content: if the first opening tag
    // has no closing one after it, no later one has either.
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const auto begin = find(text, open);
    if (begin == std::string_view::npos) return std::nullopt;
    const auto end = find(text, close, begin + open.size());
    if (end == std::string_view::npos) return std::nullopt;
    return TextRange{begin, end + close.size()};
}

namespace {

// Bytes that end a tag or attribute name for the index: controls and spaces, markup, quotes and
// every byte of a non-ASCII character (a name looked up is ASCII; one that is not is searched
// for the slow way).
constexpr std::array<bool, 256> kEndsName = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < 256; ++c)
        table[c] = c <= ' ' || c >= 0x80 || c == '<' || c == '>' || c == '/' || c == '=' || c == '"' || c == '\'';
    return table;
}();

bool endsName(unsigned char c) { return kEndsName[c]; }

bool isIndexable(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) { return endsName(c); });
}

// The marks of `lead` + `name` where the name runs to its end, found on first asking and kept.
std::span<const Packet::Mark> marksOf(std::map<std::string, std::vector<Packet::Mark>, std::less<>>& known,
                                      std::string_view m, std::string_view lead, std::string_view name) {
    if (!isIndexable(name)) return {};
    if (auto it = known.find(name); it != known.end()) return it->second;
    std::vector<Packet::Mark> found;
    const std::string needle = std::string(lead) + std::string(name);
    for (auto at = plainFind(m, needle, 0); at != std::string_view::npos; at = plainFind(m, needle, at + 1)) {
        const std::size_t after = at + needle.size();
        if (after == m.size() || endsName(static_cast<unsigned char>(m[after])))
            found.push_back({m.substr(at + lead.size(), name.size()), at});
    }
    return known.emplace(std::string(name), std::move(found)).first->second;
}

}  // namespace

std::size_t whiteSpaceAt(std::string_view text, std::size_t i) {
    if (i >= text.size()) return 0;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
    if (c < 0xC2) return 0;
    std::size_t at = i;
    return unicode::hasWhiteSpaceProperty(unicode::decodeOne(text, at)) ? at - i : 0;
}

namespace {

// A few bytes of the name are enough to tell the few names of a reader apart.
std::size_t slotOf(std::string_view name) {
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
    const std::size_t n = name.size();
    return n * 0x9E37 ^ byte(n - 1) * 0x45 ^ byte(n / 2) * 0x3B1 ^ byte(n > 4 ? 4 : 0) * 0x1F;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

TagNames::TagNames(std::span<const std::string_view> names) {
    for (const auto name : names)
        if (isIndexable(name) && std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
    std::size_t size = 16;
    while (size < 4 * names_.size()) size *= 2;
    slots_.assign(size, -1);
    for (std::size_t n = 0; n < names_.size(); ++n) {
        std::size_t at = slotOf(names_[n]) & (size - 1);
        while (slots_[at] >= 0) at = (at + 1) & (size - 1);
        slots_[at] = static_cast<int>(n);
    }
}

int TagNames::find(std::string_view name) const {
    if (name.empty()) return -1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = slotOf(name) & mask; slots_[at] >= 0; at = (at + 1) & mask)
        if (sameName(names_[static_cast<std::size_t>(slots_[at])], name)) return slots_[at];
    return -1;
}

Packet::Packet(std::string_view text, const TagNames* names) : text_(text), names_(names) {
    if (needsMask(text)) masked_ = XMPText::masked(text);
    zones_ = AttributeZones(text).all();
    const std::string_view m = masked();
    nextOpen_ = NextByte(m, '<');
    nextClose_ = NextByte(m, '>');
    for (std::size_t i = m.find('='); i != std::string_view::npos; i = m.find('=', i + 1)) {
        // Back over what white space may be made of, then over the name itself.
        std::size_t end = i;
        while (end > 0) {
            const auto c = static_cast<unsigned char>(m[end - 1]);
            if (!(c == ' ' || (c >= '\t' && c <= '\r') || c >= 0x80)) break;
            --end;
        }
        std::size_t start = end;
        while (start > 0 && !endsName(static_cast<unsigned char>(m[start - 1]))) --start;
        if (start < end) attributes_.push_back({m.substr(start, end - start), end});
    }
    if (!names_ || names_->size() == 0) return;
    // The tags of the given names, in one pass over the "<" of the text: each name is read to its
    // end and looked up once, so a text dense with markup costs a step per "<". Found in text
    // order, then grouped by a counting sort.
    struct Found {
        std::size_t group;
        Mark mark;
    };
    std::vector<Found> found;
    groups_.assign(2 * names_->size() + 1, 0);
    for (std::size_t i = m.find('<'); i != std::string_view::npos; i = m.find('<', i + 1)) {
        const bool closing = i + 1 < m.size() && m[i + 1] == '/';
        const std::size_t begin = i + (closing ? 2 : 1);
        std::size_t end = begin;
        while (end < m.size() && !endsName(static_cast<unsigned char>(m[end]))) ++end;
        if (end == begin) continue;
        const auto name = m.substr(begin, end - begin);
        if (const int n = names_->find(name); n >= 0) {
            const std::size_t group = 2 * static_cast<std::size_t>(n) + (closing ? 1 : 0);
            found.push_back({group, {name, i}});
            ++groups_[group + 1];
        }
        i = end - 1;  // a name holds no "<"
    }
    for (std::size_t g = 1; g < groups_.size(); ++g) groups_[g] += groups_[g - 1];
    tags_.resize(found.size());
    std::vector<std::size_t> next(groups_.begin(), groups_.end() - 1);
    for (const auto& f : found) tags_[next[f.group]++] = f.mark;
}

std::span<const Packet::Mark> Packet::indexed(int number, bool closing) const {
    const std::size_t g = 2 * static_cast<std::size_t>(number) + (closing ? 1 : 0);
    return std::span<const Mark>(tags_).subspan(groups_[g], groups_[g + 1] - groups_[g]);
}

bool Packet::inAttributeZone(std::size_t position) const {
    auto z = std::upper_bound(zones_.begin(), zones_.end(), position,
                              [](std::size_t p, const TextRange& r) { return p < r.upper; });
    return z != zones_.end() && z->lower <= position;
}

std::span<const Packet::Mark> Packet::starts(std::string_view name) const {
    if (const int n = names_ ? names_->find(name) : -1; n >= 0) return indexed(n, false);
    return marksOf(starts_, masked(), "<", name);
}
std::span<const Packet::Mark> Packet::ends(std::string_view name) const {
    if (const int n = names_ ? names_->find(name) : -1; n >= 0) return indexed(n, true);
    return marksOf(ends_, masked(), "</", name);
}

std::vector<std::size_t> Packet::attributeNames(std::string_view name) const {
    std::vector<std::size_t> out;
    for (const auto& a : attributes_)
        if (a.name.ends_with(name)) out.push_back(a.at - name.size());
    return out;
}

std::optional<TextRange> bareElement(std::string_view name, const Packet& packet, std::size_t lower,
                                     std::size_t upper) {
    const std::string_view m = packet.masked().substr(0, upper);
    const auto followedBy = [&](std::size_t at, char c) { return at < m.size() && m[at] == c; };
    std::optional<std::size_t> begin;
    if (isIndexable(name)) {
        for (const auto& s : packet.starts(name))
            if (s.at >= lower && followedBy(s.at + 1 + name.size(), '>')) {
                begin = s.at;
                break;
            }
    } else if (auto at = m.find("<" + std::string(name) + ">", lower); at != std::string_view::npos) {
        begin = at;
    }
    if (!begin) return std::nullopt;
    const std::size_t after = *begin + name.size() + 2;
    if (isIndexable(name)) {
        for (const auto& e : packet.ends(name))
            if (e.at >= after && followedBy(e.at + 2 + name.size(), '>'))
                return TextRange{*begin, e.at + name.size() + 3};
        return std::nullopt;
    }
    const auto end = m.find("</" + std::string(name) + ">", after);
    if (end == std::string_view::npos) return std::nullopt;
    return TextRange{*begin, end + name.size() + 3};
}

namespace {

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::vector<Attribute> attributes(std::string_view text, TextRange tag) {
    std::vector<Attribute> out;
    const std::size_t end = std::min(tag.upper, text.size());
    std::size_t i = tag.lower + 1;
    while (i < end && !isXMLSpace(text[i])) ++i;  // the element's name
    while (true) {
        while (i < end && isXMLSpace(text[i])) ++i;
        const std::size_t nameStart = i;
        while (i < end && text[i] != '=' && !isXMLSpace(text[i])) ++i;
        const std::size_t nameEnd = i;
        while (i < end && isXMLSpace(text[i])) ++i;
        if (nameEnd == nameStart || i >= end || text[i] != '=') break;
        ++i;
        while (i < end && isXMLSpace(text[i])) ++i;
        if (i >= end || (text[i] != '"' && text[i] != '\'')) break;
        const auto close = text.find(text[i], i + 1);
        if (close == std::string_view::npos || close >= end) break;
        out.push_back({{nameStart, nameEnd}, {nameStart, close + 1}});
        i = close + 1;
    }
    return out;
}

namespace {

// End of a declaration such as <!DOCTYPE ...>: the first ">" outside quotes and outside the
// bracketed internal subset, whose comments are skipped whole.
std::size_t declarationEnd(std::string_view text, std::size_t from) {
    char quote = 0;
    int depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '<' && text.substr(i, 4) == "<!--") {
            auto e = text.find("-->", i + 4);
            if (e == std::string_view::npos) return text.size();
            i = e + 2;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        else if (c == '[') ++depth;
        else if (c == ']' && depth > 0) --depth;
        else if (c == '>' && depth == 0) return i + 1;
    }
    return text.size();
}

std::size_t endAfter(std::string_view text, std::string_view terminator, std::size_t from) {
    auto e = text.find(terminator, from);
    return e == std::string_view::npos ? text.size() : e + terminator.size();
}

}  // namespace

std::vector<TextRange> opaqueSpans(std::string_view text) {
    std::vector<TextRange> spans;
    OpaqueStarts starts(text);
    std::size_t i = 0;
    while ((i = starts.next(i)) != std::string_view::npos) {
        const auto rest = text.substr(i);
        std::size_t end;
        if (rest.starts_with("<!--")) end = endAfter(text, "-->", i + 4);
        else if (rest.starts_with("<![CDATA[")) end = endAfter(text, "]]>", i + 9);
        else if (rest.starts_with("<?")) end = endAfter(text, "?>", i + 2);
        else end = declarationEnd(text, i + 2);
        spans.push_back({i, end});
        i = end;
    }
    return spans;
}

void insertBeforeClosingTag(std::string& text, std::size_t close, std::string_view item,
                            std::optional<std::string_view> indentation) {
    auto lb = lastLineBreakBefore(text, close);
    const std::size_t lineBegin = lb ? *lb + 1 : close;
    const std::string blanks = text.substr(lineBegin, close - lineBegin);
    if (!blanks.empty() && onlyBlanks(blanks))
        splice(text, lineBegin, lineBegin,
               std::string(indentation.value_or(blanks)) + " " + std::string(item) + std::string(lineEndOf(text)));
    else splice(text, close, close, item);
}

void splice(std::string& text, std::size_t lower, std::size_t upper, std::string_view with) {
    if (lower > upper || upper > text.size()) throw UnsafeSplice{};
    // An edit that reaches into a comment, a CDATA section or a declaration could end it early
    // or drop it with the element around it: refused rather than risked.
    for (const auto& s : opaqueSpans(text)) {
        const bool touches =
            lower == upper ? (s.lower < lower && lower < s.upper) : (s.lower < upper && lower < s.upper);
        if (touches) throw UnsafeSplice{};
    }
    text.replace(lower, upper - lower, with);
}

}  // namespace XMPText

using namespace XMPText;

// ---------------------------------------------------------------------------------------------

namespace SidecarMarks {

namespace {

// Unsigned 32-bit parsing as ordinary integer parsing does it: an optional sign, then at least
// one digit; "-" only for zero.
std::optional<std::uint32_t> parseUnsigned(std::string_view digits, int base) {
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        if (d >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<char32_t> decodeName(std::string_view name) {
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    std::optional<std::uint32_t> value;
    if (name.starts_with("#x") || name.starts_with("#X")) value = parseUnsigned(name.substr(2), 16);
    else if (name.starts_with("#")) value = parseUnsigned(name.substr(1), 10);
    else return std::nullopt;
    if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(*value);
}

std::size_t nextCodePoint(std::string_view text, std::size_t i) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return i;
}

}  // namespace

std::string decodeEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        // The ";" must stand within the 12 characters that begin with the "&".
        std::optional<std::size_t> semicolon;
        std::size_t j = i + 1;
        for (int seen = 1; j < text.size() && seen < 12; ++seen) {
            if (text[j] == ';') {
                semicolon = j;
                break;
            }
            j = nextCodePoint(text, j);
        }
        if (semicolon) {
            if (auto c = decodeName(text.substr(i + 1, *semicolon - i - 1))) {
                unicode::appendUTF8(out, *c);
                i = *semicolon + 1;
                continue;
            }
        }
        out.push_back('&');
        ++i;
    }
    return out;
}

namespace {

std::size_t spaceAt(std::string_view m, std::size_t i) { return whiteSpaceAt(m, i); }

std::size_t skipSpaces(std::string_view m, std::size_t i) {
    while (std::size_t n = spaceAt(m, i)) i += n;
    return i;
}

bool literalAt(std::string_view m, std::size_t i, std::string_view literal) {
    return i <= m.size() && m.substr(i).starts_with(literal);
}

// name \s* = \s* quote (value) quote, the name standing at `at`.
std::optional<TextRange> quotedAttribute(std::string_view m, std::size_t at, std::size_t nameLength, char quote) {
    std::size_t i = skipSpaces(m, at + nameLength);
    if (!literalAt(m, i, "=")) return std::nullopt;
    i = skipSpaces(m, i + 1);
    if (i >= m.size() || m[i] != quote) return std::nullopt;
    const auto close = m.find(quote, i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return TextRange{i + 1, close};
}

// <name (\s[^>]*)? > ([^<]*) </name>, the "<" at `at`: the content. `next(c, i)` answers the
// first "<" or ">" at or after i of the whole masked text that `m` begins (what lies past the end
// of `m` counts as not found): the tags of a name asked in order then cost one pass, however far
// their ">" stands.
template <class Next>
std::optional<TextRange> simpleElement(std::string_view m, std::size_t at, std::string_view name, Next&& next) {
    std::size_t i = at + 1 + name.size();
    if (i >= m.size()) return std::nullopt;
    if (m[i] != '>') {
        if (!spaceAt(m, i)) return std::nullopt;
        i = next('>', i);
        if (i >= m.size()) return std::nullopt;
    }
    const std::size_t content = i + 1;
    const auto lt = next('<', content);
    if (lt >= m.size() || !literalAt(m, lt + 1, "/") || !literalAt(m, lt + 2, name) ||
        !literalAt(m, lt + 2 + name.size(), ">"))
        return std::nullopt;
    return TextRange{content, lt};
}

auto nextIn(const Packet& packet) {
    return [&packet](char markup, std::size_t from) { return packet.nextOf(markup, from); };
}

// <name \s+ rdf:resource \s* = \s* ("..." | '...') \s* />, the "<" at `at`: the value.
std::optional<TextRange> resourceElement(std::string_view m, std::size_t at, std::string_view name) {
    std::size_t i = at + 1 + name.size();
    if (!spaceAt(m, i)) return std::nullopt;
    i = skipSpaces(m, i);
    if (!literalAt(m, i, "rdf:resource")) return std::nullopt;
    i = skipSpaces(m, i + 12);
    if (!literalAt(m, i, "=")) return std::nullopt;
    i = skipSpaces(m, i + 1);
    if (i >= m.size() || (m[i] != '"' && m[i] != '\'')) return std::nullopt;
    const auto close = m.find(m[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (!literalAt(m, skipSpaces(m, close + 1), "/>")) return std::nullopt;
    return TextRange{i + 1, close};
}

// The places where a match can begin: the start tags (with "<") or the attribute names of the
// name; for a name the index cannot hold, every place it occurs.
std::vector<std::size_t> startsOf(std::string_view name, const Packet& packet, std::size_t lower, std::size_t upper) {
    std::vector<std::size_t> out;
    if (isIndexable(name)) {
        for (const auto& s : packet.starts(name))
            if (s.at >= lower && s.at < upper) out.push_back(s.at);
        return out;
    }
    const std::string open = "<" + std::string(name);
    const auto m = packet.masked().substr(0, upper);
    for (auto at = m.find(open, lower); at != std::string_view::npos; at = m.find(open, at + 1)) out.push_back(at);
    return out;
}

std::vector<std::size_t> attributesOf(std::string_view name, const Packet& packet) {
    if (isIndexable(name)) return packet.attributeNames(name);
    std::vector<std::size_t> out;
    const auto m = packet.masked();
    for (auto at = m.find(name); at != std::string_view::npos; at = m.find(name, at + 1)) out.push_back(at);
    return out;
}

std::string decoded(const Packet& packet, TextRange r) {
    return decodeEntities(packet.text().substr(r.lower, r.length()));
}

// Within [lower, upper): an item tag's content, the "<" of its tag at `at`.
std::optional<TextRange> itemWithin(const Packet& packet, TextRange within, std::size_t at, bool plainOnly) {
    const std::string_view m = packet.masked().substr(0, within.upper);
    if (plainOnly && !literalAt(m, at + 7, ">")) return std::nullopt;
    return simpleElement(m, at, "rdf:li", nextIn(packet));
}

bool isDefaultLanguage(std::string_view m, std::size_t i) {
    i = skipSpaces(m, i + 8);
    if (!literalAt(m, i, "=")) return false;
    i = skipSpaces(m, i + 1);
    const auto quote = [&](std::size_t k) { return k < m.size() && (m[k] == '"' || m[k] == '\''); };
    return quote(i) && literalAt(m, i + 1, "x-default") && quote(i + 10);
}

}  // namespace

std::optional<std::string> readProperty(std::string_view qualifiedName, std::string_view text) {
    // Every form holds the name itself; most names are absent from most texts.
    if (text.find(qualifiedName) == std::string_view::npos) return std::nullopt;
    return readProperty(qualifiedName, Packet(text));
}

std::optional<std::string> readProperty(std::string_view qualifiedName, const Packet& packet) {
    const std::string_view m = packet.masked();
    const auto names = attributesOf(qualifiedName, packet);
    // The two attribute forms count only where they are attributes, not inside a value.
    for (const char quote : {'"', '\''}) {
        for (std::size_t at : names) {
            if (!packet.inAttributeZone(at)) continue;
            if (auto value = quotedAttribute(m, at, qualifiedName.size(), quote)) return decoded(packet, *value);
        }
    }
    const auto tags = startsOf(qualifiedName, packet, 0, m.size());
    for (std::size_t at : tags)
        if (auto content = simpleElement(m, at, qualifiedName, nextIn(packet))) return decoded(packet, *content);
    // A URI as a resource, as some photo editors write a web statement.
    for (std::size_t at : tags)
        if (auto value = resourceElement(m, at, qualifiedName)) return decoded(packet, *value);
    return std::nullopt;
}

std::string xmpName(std::string_view localName, std::string_view text) {
    // Without the old prefix's name anywhere the answer is the modern one, and no index is needed.
    if (text.find("xap:" + std::string(localName)) == std::string_view::npos) return "xmp:" + std::string(localName);
    return xmpName(localName, Packet(text));
}

std::string xmpName(std::string_view localName, const Packet& packet) {
    const std::string modern = "xmp:" + std::string(localName);
    if (readProperty(modern, packet)) return modern;
    const std::string old = "xap:" + std::string(localName);
    if (readProperty(old, packet)) return old;
    return modern;
}

std::vector<std::string> listItems(const Packet& packet, TextRange within, bool plainOnly) {
    std::vector<std::string> out;
    std::size_t from = within.lower;
    for (std::size_t at : startsOf("rdf:li", packet, within.lower, within.upper)) {
        if (at < from) continue;
        if (auto content = itemWithin(packet, within, at, plainOnly)) {
            out.push_back(decoded(packet, *content));
            from = content->upper + 9;
        }
    }
    return out;
}

namespace {

// The first item of `starts` (the "<" of "<rdf:li" tags in order, inside `m`) that is an element
// with text content and holds a default language in its start tag.
template <class Next>
std::optional<TextElement> defaultItemOf(std::string_view m, const std::vector<std::size_t>& starts, Next&& next) {
    // Tags that share a ">" (openings inside a tag that ends late) share the stretch up to it:
    // the last default language there is looked for once, so that no stretch is read twice.
    std::size_t stretchEnd = std::string_view::npos, lastDefault = std::string_view::npos;
    for (std::size_t at : starts) {
        const std::size_t afterName = at + 7;
        const std::size_t space = spaceAt(m, afterName);
        if (!space) continue;
        const auto close = next('>', afterName);
        if (close >= m.size()) continue;
        if (close != stretchEnd) {
            stretchEnd = close;
            lastDefault = std::string_view::npos;
            const std::string_view stretch = m.substr(0, close);
            for (auto k = stretch.find("xml:lang", afterName + space); k != std::string_view::npos;
                 k = stretch.find("xml:lang", k + 1))
                if (isDefaultLanguage(m, k)) lastDefault = k;
        }
        if (lastDefault == std::string_view::npos || lastDefault < afterName + space) continue;
        if (auto content = simpleElement(m, at, "rdf:li", next)) return TextElement{at, *content, content->upper + 9};
    }
    return std::nullopt;
}

// A byte search's answers from one text, with a cursor for "<" and one for ">".
struct Cursors {
    explicit Cursors(std::string_view m) : open(m, '<'), close(m, '>') {}
    std::size_t operator()(char markup, std::size_t from) { return (markup == '<' ? open : close).from(from); }
    NextByte open, close;
};

}  // namespace

std::optional<std::string> altDefault(const Packet& packet, TextRange within) {
    const std::string_view m = packet.masked().substr(0, within.upper);
    if (auto item = defaultItemOf(m, startsOf("rdf:li", packet, within.lower, within.upper), nextIn(packet)))
        return decoded(packet, item->content);
    return std::nullopt;
}

}  // namespace SidecarMarks

std::vector<TextElement> XMPText::textElements(std::string_view name, std::string_view text, std::size_t most) {
    std::vector<TextElement> out;
    const std::string open = "<" + std::string(name);
    if (most == 0 || text.find(open) == std::string_view::npos) return out;
    const std::string kept = needsMask(text) ? masked(text) : std::string();
    const std::string_view m = kept.empty() ? text : std::string_view(kept);
    SidecarMarks::Cursors next(m);
    for (auto at = m.find(open); at != std::string_view::npos;) {
        if (auto content = SidecarMarks::simpleElement(m, at, name, next)) {
            out.push_back({at, *content, content->upper + name.size() + 3});
            if (out.size() == most) break;
            at = m.find(open, out.back().end);
        } else {
            at = m.find(open, at + 1);
        }
    }
    return out;
}

std::optional<TextElement> XMPText::defaultItem(std::string_view text) {
    if (text.find("<rdf:li") == std::string_view::npos) return std::nullopt;
    const std::string kept = needsMask(text) ? masked(text) : std::string();
    const std::string_view m = kept.empty() ? text : std::string_view(kept);
    std::vector<std::size_t> starts;
    for (auto at = m.find("<rdf:li"); at != std::string_view::npos; at = m.find("<rdf:li", at + 1))
        starts.push_back(at);
    return SidecarMarks::defaultItemOf(m, starts, SidecarMarks::Cursors(m));
}

// ---------------------------------------------------------------------------------------------

namespace SidecarPatch {

const std::vector<NamespaceEntry>& namespaces() {
    static const std::vector<NamespaceEntry> table = {
        {"xmp", "http://ns.adobe.com/xap/1.0/"},
        {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
        {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
        {"tiff", "http://ns.adobe.com/tiff/1.0/"},
    };
    return table;
}

std::optional<std::string_view> namespaceURI(std::string_view prefix) {
    for (const auto& [p, uri] : namespaces())
        if (p == prefix) return uri;
    return std::nullopt;
}

std::string escape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // Malformed UTF-8 arrives here as U+FFFD, so the result is always valid UTF-8.
    for (char32_t c : unicode::toUTF32(value)) {
        switch (c) {
        case U'\t': out += "&#x9;"; break;
        case U'\n': out += "&#xA;"; break;
        case U'\r': out += "&#xD;"; break;
        case U'"': out += "&quot;"; break;
        case U'&': out += "&amp;"; break;
        case U'\'': out += "&apos;"; break;
        case U'<': out += "&lt;"; break;
        case U'>': out += "&gt;"; break;
        default:
            if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) out.push_back(' ');
            else unicode::appendUTF8(out, c);
        }
    }
    return out;
}

std::optional<TextRange> startTag(std::string_view text, std::size_t position) {
    if (position >= text.size() || text[position] != '<') return std::nullopt;
    char quote = 0;
    for (std::size_t i = position + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            std::size_t upper = i;
            if (i > position + 1 && text[i - 1] == '/') upper = i - 1;
            return TextRange{position, upper};
        }
    }
    return std::nullopt;
}

bool isDeclared(std::string_view prefix, std::string_view text, std::size_t end) {
    end = std::min(end, text.size());
    const std::string wanted = "xmlns:" + std::string(prefix);
    // Declarations are looked for as attributes of the start tags before the position: text in
    // a value, a comment or element content that only looks like one does not count.
    const auto spans = opaqueSpans(text.substr(0, end));
    std::size_t i = 0;
    auto span = spans.begin();
    while ((i = text.find('<', i)) != std::string_view::npos && i < end) {
        while (span != spans.end() && span->upper <= i) ++span;
        if (span != spans.end() && span->lower <= i) {
            i = span->upper;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] != '/') {
            auto tag = startTag(text, i);
            const TextRange scanned{i, tag ? std::min(tag->upper, end) : end};
            for (const auto& a : attributes(text, scanned))
                if (text.substr(a.name.lower, a.name.length()) == wanted) return true;
            // What stands inside the tag is read with it, not again as a tag of its own.
            if (!tag) break;
            i = tag->upper;
        }
        ++i;
    }
    return false;
}

std::size_t namespaceInsertionPoint(std::string_view text, TextRange tag) {
    static const Regex& declaration = Regex::cached("xmlns:[A-Za-z0-9_.-]+");
    std::optional<std::size_t> last;
    for (const auto& a : attributes(text, tag))
        if (declaration.matchesWhole(text.substr(a.name.lower, a.name.length()))) last = a.whole.upper;
    if (last) return *last;
    return std::min(tag.lower + std::string_view("<rdf:Description").size(), tag.upper);
}

namespace {

// What goes before a new attribute: a line feed and the indentation of the tag's last line in
// a tag written over several lines, else a space.
std::string separator(std::string_view text, TextRange tag) {
    const std::string_view tagText = text.substr(tag.lower, tag.length());
    auto lb = lastLineBreakBefore(tagText, tagText.size());
    if (!lb) return " ";
    return "\n" + std::string(blanksAt(tagText, *lb + 1));
}

}  // namespace

void declareNamespace(std::string_view prefix, std::string_view uri, std::string& text) {
    auto tag = firstDescriptionTag(text);
    if (!tag || isDeclared(prefix, text, tag->upper)) return;
    const std::string declaration =
        separator(text, *tag) + "xmlns:" + std::string(prefix) + "=\"" + std::string(uri) + "\"";
    const std::size_t at = namespaceInsertionPoint(text, *tag);
    try {
        splice(text, at, at, declaration);
    } catch (const UnsafeSplice&) {}
}

TextRange wholeLine(TextRange range, std::string_view text) {
    std::size_t a = range.lower;
    while (a > 0 && isBlank(text[a - 1])) --a;
    std::size_t b = range.upper;
    while (b < text.size() && isBlank(text[b])) ++b;
    if ((a == 0 || isLineBreak(text, a - 1)) && isLineBreak(text, b)) return {a, b + 1};
    return range;
}

bool setProperty(std::string_view qualifiedName, const std::optional<std::string>& value, std::string& text) {
    const std::string name(qualifiedName);
    const std::string n = escapePattern(qualifiedName);
    try {
        const bool named = text.find(qualifiedName) != std::string::npos;
        // Attribute.
        if (auto m = !named
                         ? std::nullopt
                         : searchAttribute(qualifiedName, "(?<=\\s)" + n + "\\s*=\\s*(?:\"[^\"]*\"|'[^']*')", text)) {
            if (!value) {
                std::size_t a = m->begin();
                while (a > 0 &&
                       (text[a - 1] == ' ' || text[a - 1] == '\t' || text[a - 1] == '\n' || text[a - 1] == '\r'))
                    --a;
                splice(text, a, m->end(), "");
                return true;
            }
            const char quote = text[m->end() - 1] == '\'' ? '\'' : '"';
            splice(text, m->begin(), m->end(), name + "=" + quote + escape(*value) + quote);
            return true;
        }
        // Element with text content.
        if (const auto found = named ? textElements(qualifiedName, text, 1) : std::vector<TextElement>();
            !found.empty()) {
            const TextElement& e = found.front();
            // The pattern's idea of the start tag must be the real one: a ">" inside a quoted
            // value or a self-closing tag would make the splice cut through markup.
            auto tag = startTag(text, e.begin);
            if (!tag || tag->upper + 1 != e.content.lower || text[tag->upper] != '>') return false;
            if (!value) {
                splice(text, wholeLine({e.begin, e.end}, text), "");
                return true;
            }
            const std::string head = text.substr(e.begin, e.content.lower - e.begin);
            splice(text, e.begin, e.end, head + escape(*value) + "</" + name + ">");
            return true;
        }
        // A URI as a resource: its value is replaced where it stands.
        if (auto m =
                !named ? std::nullopt : search("<" + n + "\\s+rdf:resource\\s*=\\s*(\"[^\"]*\"|'[^']*')\\s*/>", text)) {
            auto tag = startTag(text, m->begin());
            if (!tag || tag->upper + 2 != m->end()) return false;
            if (!value) {
                splice(text, wholeLine({m->begin(), m->end()}, text), "");
                return true;
            }
            const auto quoted = *m->groups.at(1);
            const char quote = text[quoted.first];
            splice(text, quoted.first, quoted.second, quote + escape(*value) + quote);
            return true;
        }
        // Any other element form: a container, a structure, a self-closing element.
        if (hasElementStart(qualifiedName, text)) return false;
        if (!value) return true;
        auto tag = firstDescriptionTag(text);
        if (!tag) return false;
        const std::string sep = separator(text, *tag);
        std::string insertion;
        const auto prefix = prefixOf(qualifiedName);
        if (!isDeclared(prefix, text, tag->upper)) {
            if (auto uri = namespaceURI(prefix))
                insertion += sep + "xmlns:" + std::string(prefix) + "=\"" + std::string(*uri) + "\"";
        }
        insertion += sep + name + "=\"" + escape(*value) + "\"";
        const std::size_t at = namespaceInsertionPoint(text, *tag);
        splice(text, at, at, insertion);
        return true;
    } catch (const UnsafeSplice&) { return false; }
}

std::string metadataDateText(Instant date) {
    // A group of photos is stamped with one date, and photos written one after another mostly
    // within one second: the last text is kept for the next photo, under its whole second.
    struct Last {
        std::chrono::sys_seconds second;
        std::string zone, text;
    };
    thread_local std::optional<Last> last;
    const TimeZone zone = TimeZone::current();
    const auto second = std::chrono::floor<std::chrono::seconds>(date);
    if (!last || last->second != second || last->zone != zone.identifier()) {
        // XXX gives "Z" for a zero offset and "+hh:mm" otherwise.
        last = Last{second, zone.identifier(), dates::format(second, "yyyy-MM-dd'T'HH:mm:ssXXX", zone)};
    }
    return last->text;
}

void stampMetadataDate(Instant date, std::string& text) {
    const std::string name = SidecarMarks::xmpName("MetadataDate", text);
    (void)setProperty(name, metadataDateText(date), text);
}

}  // namespace SidecarPatch

// ---------------------------------------------------------------------------------------------

namespace SidecarKeywords {

std::optional<TextRange> descriptionEnd(std::string_view text, std::size_t startTagUpper) {
    // One pass over the name's occurrences, keeping the depth: found by the name, which a text
    // dense with "<" does not hold at every position, each tag checked where it stands. A start
    // tag is read to its end once and what stands inside it is no tag, so no byte is read twice.
    constexpr std::string_view name = "rdf:Description";
    const XMPText::MaskedFinder finder(text);
    int depth = 1;
    std::size_t insideUntil = 0;  // the end of the last start tag read
    for (std::size_t at = finder.find(name, startTagUpper + 1); at != std::string_view::npos;
         at = finder.find(name, at + name.size())) {
        if (at < insideUntil) continue;
        const std::size_t after = at + name.size();
        if (at >= startTagUpper + 2 && text.substr(at - 2, 2) == "</" && after < text.size() && text[after] == '>') {
            if (--depth == 0) return TextRange{at - 2, after + 1};
        } else if (text[at - 1] == '<' && XMPText::wordEndsAt(text, after)) {
            const auto tag = SidecarPatch::startTag(text, at - 1);
            // Never ended, the tag holds the rest of the text, and no closing tag is left.
            if (!tag) return std::nullopt;
            insideUntil = tag->upper;
            if (text[tag->upper] != '/') ++depth;
        }
    }
    return std::nullopt;
}

}  // namespace SidecarKeywords

// ---------------------------------------------------------------------------------------------

namespace SidecarIPTC {

bool insertChild(std::string& text, const ChildBuilder& builder) {
    try {
        auto tag = firstDescriptionTag(text);
        if (!tag) return false;
        const std::string indentation(blanksAt(text, lineStart(text, tag->lower)));
        if (text[tag->upper] == '/')
            splice(text, tag->upper, tag->upper + 2,
                   ">" + std::string(lineEndOf(text)) + indentation + "</rdf:Description>");

        tag = firstDescriptionTag(text);
        if (!tag) return false;
        auto end = SidecarKeywords::descriptionEnd(text, tag->upper);
        if (!end) return false;

        const std::string block = withLineEnd(builder(indentation + " ") + "\n", lineEndOf(text));
        const std::size_t closing = end->lower;
        auto lb = lastLineBreakBefore(text, closing);
        const std::size_t sStart = lb ? *lb + 1 : closing;
        if (onlyBlanks(std::string_view(text).substr(sStart, closing - sStart))) splice(text, sStart, sStart, block);
        else splice(text, closing, closing, std::string(lineEndOf(text)) + block);
        return true;
    } catch (const UnsafeSplice&) { return false; }
}

}  // namespace SidecarIPTC

}  // namespace varnelt
