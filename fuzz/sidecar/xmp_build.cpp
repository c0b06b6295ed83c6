// Builds a well-formed XMP packet from the input bytes (the credit properties in every form the
// editor meets: attributes, elements, containers with odd items, structures, keyword Bags,
// comments, CR LF or no line breaks at all), then applies a patch drawn from the rest of the
// bytes. Mutated packets are almost never well-formed, so this target is the one that keeps
// asking the central question: does an edit of a good packet always give a good packet, and
// does the packet then hold what the patch wrote?
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sidecar/well_formed.hpp"

#include "platform/unicode.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "sidecar/sidecar_keywords.hpp"

using namespace varnelt;

namespace {

// Turns the input into a sequence of small choices. Reading past the end gives 0 instead of
// failing, so any input, even an empty one, drives the builder and the patch to completion. The
// bytes are borrowed, so they must outlive this object.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Takes one byte modulo n, so values of n above 256 would leave some choices out of reach. An
    // n of 0 returns 0 without using up a byte. With the 23 entries of kValues, byte 200 picks
    // index 200 % 23 = 16, "x-default".
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : byte() % n; }
    bool flag() { return byte() & 1; }
    bool done() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Texts that have tripped up text editors of XML: markup and look-alikes of our own patterns.
const std::vector<std::string> kValues = {
    "Roma",
    "",
    " ",
    "città 😀",
    "a & b",
    "<dc:title>",
    "x photoshop:City=",
    "\" xmlns:dc=\"u",
    "A; B",
    "line\nbreak",
    "tab\there",
    "cr\r\nlf",
    "&amp;",
    "Varnelt|A|b",
    "]]>",
    "--",
    "x-default",
    "rdf:li",
    "</rdf:Description>",
    "' xml:lang='x-default",
    "Iptc4xmpCore:CreatorContactInfo",
    "<!--",
    "plus:LicensorName",
};

// The namespace for each prefix the builder can write. The lookups use at(), which throws on an
// unknown prefix, so a new prefix needs an entry here. Two of the prefixes, xmp and xap, share one
// namespace, so the same property can appear under either name.
const std::map<std::string, std::string> kURIs = {
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
    {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
    {"Iptc4xmpExt", "http://iptc.org/std/Iptc4xmpExt/2008-02-29/"},
    {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
    {"plus", "http://ns.useplus.org/ldf/xmp/1.0/"},
    {"lr", "http://ns.adobe.com/lightroom/1.0/"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"xap", "http://ns.adobe.com/xap/1.0/"},
};

// Escapes a text for an attribute delimited by the given quote, or for element content when the
// quote is 0. Where XML allows several spellings, some are chosen from the input, so an editor
// can't rely on just one.
std::string escaped(std::string_view text, char quote, Bytes& in) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        // Both spellings mean the same character. Since ">" is never written raw, the value "]]>"
        // can't end up literally in element text, where XML forbids it. This is also the one case
        // that uses up an input byte.
        case '>': out += in.flag() ? "&gt;" : "&#62;"; break;
        // Only the delimiting quote is escaped. The other kind stays raw, so a double-quoted
        // attribute can hold ' xml:lang='x-default and look as if another attribute began inside
        // it.
        case '"': out += quote == '"' ? "&quot;" : "\""; break;
        case '\'': out += quote == '\'' ? "&apos;" : "'"; break;
        // A raw line break or tab in an attribute is read back as a space, so it needs a character
        // reference there. Element content keeps both as they are.
        case '\n': out += quote ? "&#xA;" : "\n"; break;
        // A parser turns a raw CR, or CR LF, into LF even in element content, so the reference is
        // needed in both places for the CR to survive.
        case '\r': out += "&#xD;"; break;
        case '\t': out += quote ? "&#9;" : "\t"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

struct Description {
    std::vector<std::string> attributes;  // already written: name="value"
    std::vector<std::string> children;    // already written, one element each
    // The prefixes used by this description's attributes and children. Whoever adds a property
    // must add its prefix too, or the namespace-aware parser rejects the packet. Being a set, it
    // gives one declaration per prefix, as a repeated attribute is an error in XML.
    std::set<std::string> prefixes;
};

struct Packet {
    std::string nl, unit;
    std::vector<Description> descriptions;
    bool declareOnRDF = false;
    std::vector<std::string> comments;

    // Starts a new line at the given depth: with CR LF and a two-space unit, depth 2 gives CR LF
    // and four spaces. With no line break the indentation is still written, and with neither the
    // result is empty.
    std::string line(int depth) const {
        std::string s = nl;
        for (int i = 0; i < depth; ++i) s += unit;
        return s;
    }
    // Attributes need white space between them even in a packet without line breaks.
    std::string gap(int depth) const { return nl.empty() ? " " : line(depth); }
};

std::string prefixOf(std::string_view name) { return std::string(name.substr(0, name.find(':'))); }

std::string value(Bytes& in) { return kValues[in.pick(kValues.size())]; }

std::string attribute(const std::string& name, Bytes& in) {
    // The quote is drawn before the value because the escaping depends on it.
    const char q = in.flag() ? '"' : '\'';
    return name + "=" + q + escaped(value(in), q, in) + q;
}

std::string item(Packet& p, int depth, bool alt, Bytes& in) {
    // The fifth form, an x-default item, is offered only inside an Alt. The other containers draw
    // from the first four, which include an item holding an empty structure and an item with no
    // content.
    switch (in.pick(alt ? 5 : 4)) {
    case 0: return p.line(depth) + "<rdf:li>" + escaped(value(in), 0, in) + "</rdf:li>";
    case 1: return p.line(depth) + "<rdf:li xml:lang='it'>" + escaped(value(in), 0, in) + "</rdf:li>";
    case 2: return p.line(depth) + "<rdf:li><rdf:Description/></rdf:li>";
    case 3: return p.line(depth) + "<rdf:li/>";
    default: return p.line(depth) + "<rdf:li xml:lang=\"x-default\">" + escaped(value(in), 0, in) + "</rdf:li>";
    }
}

std::string container(Packet& p, const std::string& name, const std::string& kind, int depth, Bytes& in) {
    std::string s = p.line(depth) + "<" + name + ">" + p.line(depth + 1) + "<rdf:" + kind + ">";
    // From 0 to 3 items, so a container may be present but empty.
    const std::size_t n = in.pick(4);
    for (std::size_t i = 0; i < n; ++i) s += item(p, depth + 2, kind == "Alt", in);
    return s + p.line(depth + 1) + "</rdf:" + kind + ">" + p.line(depth) + "</" + name + ">";
}

// Puts one property into a description, in one of the forms of its kind.
void place(Packet& p, const std::string& name, SidecarIPTC::Kind::Case kind, Bytes& in) {
    // The reference stays valid because the descriptions are sized once in build, before anything
    // is placed, and that size is at least 1.
    Description& d = p.descriptions[in.pick(p.descriptions.size())];
    d.prefixes.insert(prefixOf(name));
    const int depth = 2;
    using K = SidecarIPTC::Kind;
    if (kind == K::simple || kind == K::contact) {
        switch (in.pick(5)) {
        case 0: d.attributes.push_back(attribute(name, in)); break;
        case 1:
            d.children.push_back(p.line(depth) + "<" + name + ">" + escaped(value(in), 0, in) + "</" + name + ">");
            break;
        case 2:
            d.children.push_back(p.line(depth) + "<" + name + " xml:lang=\"en\">" + escaped(value(in), 0, in) + "</" +
                                 name + ">");
            break;
        case 3: d.children.push_back(p.line(depth) + "<" + name + "/>"); break;
        // Gives a property that normally holds plain text a language alternative instead.
        default: d.children.push_back(container(p, name, "Alt", depth, in));
        }
        return;
    }
    // Whatever is neither seq nor bag is written as an Alt. Properties of kind structInSeq don't
    // reach this point, as build hands them to placeStruct.
    const std::string kindName = kind == K::seq ? "Seq" : kind == K::bag ? "Bag" : "Alt";
    switch (in.pick(5)) {
    // Two of the five draws lead to the normal container, so the usual form comes up more often
    // than each odd one.
    case 0:
    case 1: d.children.push_back(container(p, name, kindName, depth, in)); break;
    case 2: d.children.push_back(p.line(depth) + "<" + name + " rdf:parseType='Literal'>x</" + name + ">"); break;
    case 3: d.children.push_back(p.line(depth) + "<" + name + "/>"); break;
    default: d.attributes.push_back(attribute(name, in));
    }
}

// Writes all the chosen contact fields into a single structure, in one of three RDF spellings:
// attributes on the element itself, child elements under parseType Resource, or attributes on a
// nested Description.
void placeContact(Packet& p, const std::vector<std::string>& fields, Bytes& in) {
    Description& d = p.descriptions[in.pick(p.descriptions.size())];
    d.prefixes.insert("Iptc4xmpCore");
    const std::string s = "Iptc4xmpCore:CreatorContactInfo";
    switch (in.pick(3)) {
    case 0: {
        std::string tag = p.line(2) + "<" + s;
        for (const auto& f : fields) tag += " " + attribute(f, in);
        d.children.push_back(tag + "/>");
        break;
    }
    case 1: {
        std::string e =
            p.line(2) + "<" + s + (in.flag() ? " rdf:parseType=\"Resource\">" : " rdf:parseType='Resource'>");
        for (const auto& f : fields) e += p.line(3) + "<" + f + ">" + escaped(value(in), 0, in) + "</" + f + ">";
        d.children.push_back(e + p.line(2) + "</" + s + ">");
        break;
    }
    default: {
        std::string e = p.line(2) + "<" + s + "><rdf:Description";
        for (const auto& f : fields) e += " " + attribute(f, in);
        d.children.push_back(e + "/></" + s + ">");
    }
    }
}

// Writes the fields that share a parent as one structure inside a Seq. Only the plus prefix is
// declared, so the parent and its fields must use it. The last two forms ignore the fields and
// leave an empty structure.
void placeStruct(Packet& p, const std::string& parent, const std::vector<std::string>& fields, Bytes& in) {
    Description& d = p.descriptions[in.pick(p.descriptions.size())];
    d.prefixes.insert("plus");
    switch (in.pick(3)) {
    case 0: {
        std::string e =
            p.line(2) + "<" + parent + ">" + p.line(3) + "<rdf:Seq>" + p.line(4) + "<rdf:li rdf:parseType='Resource'>";
        for (const auto& f : fields) e += p.line(5) + "<" + f + ">" + escaped(value(in), 0, in) + "</" + f + ">";
        e += p.line(4) + "</rdf:li>";
        // Sometimes adds a second structure to the list, with a fixed name of its own.
        if (in.flag())
            e += p.line(4) + "<rdf:li rdf:parseType='Resource'><plus:LicensorName>second</plus:LicensorName></rdf:li>";
        d.children.push_back(e + p.line(3) + "</rdf:Seq>" + p.line(2) + "</" + parent + ">");
        break;
    }
    case 1:
        d.children.push_back(p.line(2) + "<" + parent + "><rdf:Seq><rdf:li><rdf:Description/></rdf:li></rdf:Seq></" +
                             parent + ">");
        break;
    default: d.children.push_back(p.line(2) + "<" + parent + " rdf:parseType='Resource'/>");
    }
}

void placeKeywords(Packet& p, const std::string& name, Bytes& in) {
    Description& d = p.descriptions[in.pick(p.descriptions.size())];
    d.prefixes.insert(prefixOf(name));
    std::set<std::string> seen;
    switch (in.pick(5)) {
    case 0:
    case 1: {
        std::string e = p.line(2) + "<" + name + ">" + p.line(3) + "<rdf:Bag>";
        const std::size_t n = in.pick(4);
        for (std::size_t i = 0; i < n; ++i) {
            std::string k = value(in);
            // Gives some hierarchical keywords the same leading part that the family keyword gets
            // at the end of the test, so that edit also meets packets which already hold such
            // entries.
            if (name == "lr:hierarchicalSubject" && in.flag()) k = "Varnelt|" + k;
            // A repeated draw is dropped, not redrawn, so the Bag may end up with fewer than n
            // items.
            if (!seen.insert(k).second) continue;  // keywords are unique in these packets
            e += p.line(4) + (in.flag() ? "<rdf:li>" : "<rdf:li xml:lang='x'>") + escaped(k, 0, in) + "</rdf:li>";
        }
        d.children.push_back(e + p.line(3) + "</rdf:Bag>" + p.line(2) + "</" + name + ">");
        break;
    }
    case 2:
        // A list of the wrong container type, a Seq where keywords normally sit in a Bag.
        d.children.push_back(p.line(2) + "<" + name + "><rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></" + name + ">");
        break;
    case 3: d.children.push_back(p.line(2) + "<" + name + "><rdf:Bag/></" + name + ">"); break;
    default:
        d.children.push_back(p.line(2) + "<" + name + " xml:lang='x'><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></" + name +
                             ">");
    }
}

// Draws the layout first, then the properties, and only then writes the text, because the
// namespace declarations come before the content that needs them. The order of the reads is the
// input format: moving or adding one makes saved inputs build different packets.
std::string build(Bytes& in) {
    Packet p;
    const char* breaks[] = {"\n", "\r\n", ""};
    const char* units[] = {" ", "  ", "\t", ""};
    p.nl = breaks[in.pick(3)];
    p.unit = units[in.pick(4)];
    // One to three descriptions, never none, since the code below indexes the first and picks
    // among them.
    p.descriptions.resize(1 + in.pick(3));
    p.declareOnRDF = in.flag();

    // Structure and contact fields are gathered first and written after the loop, so that fields
    // with a common parent land in one element.
    std::map<std::string, std::vector<std::string>> structs;
    std::vector<std::string> contacts;
    for (IPTCField f : allIPTCFields()) {
        if (!in.flag()) continue;
        const auto& prop = SidecarIPTC::property(f);
        const std::string name(prop.name);
        // A contact field has two fates: a further flag sends it to the shared structure,
        // otherwise it is placed as if it were a simple property of its own. That extra byte is
        // read for contact fields only.
        if (prop.kind.kind == SidecarIPTC::Kind::structInSeq) structs[std::string(prop.kind.parent)].push_back(name);
        else if (prop.kind.kind == SidecarIPTC::Kind::contact && in.flag()) contacts.push_back(name);
        else place(p, name, prop.kind.kind, in);
    }
    if (!contacts.empty()) placeContact(p, contacts, in);
    for (const auto& [parent, fields] : structs) placeStruct(p, parent, fields, in);
    if (in.flag()) placeKeywords(p, "dc:subject", in);
    if (in.flag()) placeKeywords(p, "lr:hierarchicalSubject", in);
    if (in.flag())
        p.descriptions[0].attributes.push_back(in.flag() ? "xap:MetadataDate='2001-01-01T00:00:00Z'"
                                                         : "xmp:MetadataDate=\"2001-01-01T00:00:00Z\"");
    // Looks at the last attribute to see which spelling of the date was just added, so this has to
    // follow the push directly. The colon in "xmp:" keeps an xmpRights attribute from matching.
    if (!p.descriptions[0].attributes.empty() && p.descriptions[0].attributes.back().starts_with("xap"))
        p.descriptions[0].prefixes.insert("xap");
    else if (!p.descriptions[0].attributes.empty() && p.descriptions[0].attributes.back().starts_with("xmp:"))
        p.descriptions[0].prefixes.insert("xmp");
    if (in.flag()) {
        // A comment holding look-alikes, dropped into a random description.
        p.descriptions[in.pick(p.descriptions.size())].children.push_back(
            p.line(2) + "<!-- <photoshop:City>old</photoshop:City> photoshop:Credit=\"c\" <dc:subject><rdf:Bag> -->");
    }

    // Prefixes are declared either once on the RDF element, as the union over the descriptions, or
    // on each description for its own use.
    std::set<std::string> all;
    for (const auto& d : p.descriptions) all.insert(d.prefixes.begin(), d.prefixes.end());
    std::string out;
    if (in.flag()) out += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + p.nl;
    out += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + p.line(1) +
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";
    if (p.declareOnRDF)
        for (const auto& prefix : all) out += " xmlns:" + prefix + "=\"" + kURIs.at(prefix) + "\"";
    out += ">";
    for (const auto& d : p.descriptions) {
        out += p.line(1) + "<rdf:Description rdf:about=\"\"";
        if (!p.declareOnRDF)
            for (const auto& prefix : d.prefixes) out += p.gap(2) + "xmlns:" + prefix + "='" + kURIs.at(prefix) + "'";
        for (const auto& a : d.attributes) out += p.gap(2) + a;
        // A description without children may close itself. The flag is read only when there are
        // none, and a comment counts as a child.
        if (d.children.empty() && in.flag()) {
            out += "/>";
            continue;
        }
        out += ">";
        for (const auto& c : d.children) out += c;
        out += p.line(1) + "</rdf:Description>";
    }
    out += p.line(1) + "</rdf:RDF>" + p.nl + "</x:xmpmeta>" + p.nl;
    return out;
}

// Draws up to five field values, then up to two keywords to add and two to remove. Once the input
// has run out every count is 0, which gives the empty patch that must leave the packet unchanged.
IPTCPatch patchFrom(Bytes& in) {
    IPTCPatch patch;
    const std::size_t n = in.pick(6);
    // The right side of an assignment is evaluated first, so the byte for the text comes before
    // the byte for the field. A field drawn twice keeps the later text.
    for (std::size_t i = 0; i < n; ++i) patch.values[allIPTCFields()[in.pick(kIPTCFieldCount)]] = value(in);
    for (std::size_t i = in.pick(3); i > 0; --i) patch.addKeywords.push_back(value(in));
    for (std::size_t i = in.pick(3); i > 0; --i) patch.removeKeywords.push_back(value(in));
    return patch;
}

using fuzz::wellFormed;

const IPTCPatch* gPatch = nullptr;  // for the report of a failure

// Prints the packet before and after the edit and then aborts, so it never returns and callers
// need no exit of their own. The detail names the field or keyword concerned.
void fail(const char* what, const std::string& before, const std::string& after, const std::string& detail = "") {
    std::fprintf(stderr, "%s %s\n--- before ---\n%s\n--- after ---\n%s\n", what, detail.c_str(), before.c_str(),
                 after.c_str());
    if (gPatch) {
        for (const auto& [field, text] : gPatch->values)
            std::fprintf(stderr, "set %s = [%s]\n", std::string(toText(field)).c_str(), text.c_str());
        for (const auto& k : gPatch->addKeywords) std::fprintf(stderr, "add [%s]\n", k.c_str());
        for (const auto& k : gPatch->removeKeywords) std::fprintf(stderr, "remove [%s]\n", k.c_str());
    }
    std::abort();
}

// What reading back a field should give after the patch wrote `text` into it.
std::string expected(IPTCField field, const std::string& text) {
    const std::string t(unicode::trimWhiteSpaceAndNewlines(text));
    const auto kind = SidecarIPTC::property(field).kind.kind;
    // Only list fields are split at semicolons; for the others the trimmed text is expected back
    // whole.
    if (kind != SidecarIPTC::Kind::seq && kind != SidecarIPTC::Kind::bag) return t;
    std::string joined;
    std::size_t start = 0;
    // Splits at each ";", trims the pieces, drops empty ones and joins the rest with "; ". For
    // "&amp;" the first piece is "&amp" and start becomes 5, equal to the size, so one more round
    // finds an empty piece, and the result is "&amp".
    while (start <= t.size()) {
        auto semicolon = t.find(';', start);
        if (semicolon == std::string::npos) semicolon = t.size();
        const auto piece = unicode::trimWhiteSpace(std::string_view(t).substr(start, semicolon - start));
        if (!piece.empty()) joined += (joined.empty() ? "" : "; ") + std::string(piece);
        start = semicolon + 1;
    }
    return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::string packet = build(in);
    // Checked before any edit, so a mistake in the builder isn't blamed on the editor.
    if (!wellFormed(packet)) fail("the generator built a bad packet", packet, "");
    const IPTCPatch patch = patchFrom(in);
    gPatch = &patch;
    const Instant date{std::chrono::seconds{1700000000}};

    if (auto edited = SidecarIPTC::apply(patch, date, packet)) {
        if (!wellFormed(*edited)) fail("apply broke the packet", packet, *edited);
        if (patch.isEmpty() && *edited != packet) fail("an empty patch changed the packet", packet, *edited);
        const IPTCFields before = SidecarIPTC::read(packet), back = SidecarIPTC::read(*edited);
        for (const auto& [field, text] : patch.values) {
            // A field that already held the text is left alone (a list item may hold a ";").
            const std::string trimmed(unicode::trimWhiteSpaceAndNewlines(text));
            // If a list field already reads as "&amp;" and the patch sets the same text, "&amp;"
            // is expected, not the "&amp" that splitting would give.
            const std::string wanted = before.value(field) == trimmed ? trimmed : expected(field, text);
            if (back.value(field) != wanted)
                fail("a field reads back differently", packet, *edited, std::string(toText(field)));
        }
        for (const auto& k : patch.addKeywords)
            if (std::find(back.keywords.begin(), back.keywords.end(), k) == back.keywords.end())
                fail("an added keyword is missing", packet, *edited, k);
        for (const auto& k : patch.removeKeywords) {
            // The two keyword lists are drawn independently and may share an entry. Adding wins
            // then: the keyword must be present, and its removal isn't checked.
            const bool added =
                std::find(patch.addKeywords.begin(), patch.addKeywords.end(), k) != patch.addKeywords.end();
            if (!added && std::find(back.keywords.begin(), back.keywords.end(), k) != back.keywords.end())
                fail("a removed keyword is still there", packet, *edited, k);
        }
    }

    // No value means the family keyword is to be cleared. This edit starts from the built packet,
    // not from the patched one, so its result doesn't depend on the patch.
    std::optional<std::string> family;
    if (in.flag()) family = "Varnelt|" + value(in);
    if (auto edited = SidecarKeywords::setFamilyKeyword(family, date, packet)) {
        if (!wellFormed(*edited)) fail("the family keyword broke the packet", packet, *edited);
        // Compares optionals, so after clearing, the reader must find no family keyword at all,
        // even if the packet held one before.
        if (SidecarKeywords::familyKeyword(*edited) != family)
            fail("the family keyword reads back differently", packet, *edited);
    }
    return 0;
}
