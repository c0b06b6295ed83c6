/*
 * Reads IPTC fields and keywords out of XMP text and writes a patch back by splicing that text, so
 * whatever an edit does not touch keeps its form. kTable gives each field its property name and
 * kind, and the kind selects both the way readFields reads it and the setter applyOver calls. A
 * setter returns false when it meets a form it does not edit. applyOver works on its own copy,
 * handles fields, then keywords, then the metadata date, and returns nothing at all after a
 * refusal, so a half-applied patch never reaches the caller.
 */
#include "sidecar/sidecar_iptc.hpp"

#include <algorithm>
#include <array>

#include "platform/text_list.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar_keywords.hpp"

namespace varnelt::SidecarIPTC {

using namespace XMPText;

namespace {

constexpr std::string_view kContactStructure = "Iptc4xmpCore:CreatorContactInfo";
constexpr std::string_view kSubject = "dc:subject";

const std::string& resourcePattern() {
    static const std::string p = "rdf:parseType\\s*=\\s*[\"']Resource[\"']";
    return p;
}

constexpr Kind kSimple{Kind::simple, {}};
constexpr Kind kSeq{Kind::seq, {}};
constexpr Kind kAlt{Kind::alt, {}};
constexpr Kind kContact{Kind::contact, {}};
constexpr Kind kBag{Kind::bag, {}};

// Indexed by number(field), so the rows have to stand in the numbering order of IPTCField. A
// structInSeq row also names the structure its field lives in, and two rows can share one, as
// LicensorName and LicensorURL do.
const std::array<Property, kIPTCFieldCount> kTable = {{
    {"dc:creator", kSeq},
    {"dc:rights", kAlt},
    {"photoshop:Credit", kSimple},
    {"Iptc4xmpCore:CiEmailWork", kContact},
    {"Iptc4xmpCore:CiTelWork", kContact},
    {"Iptc4xmpCore:CiUrlWork", kContact},
    {"dc:title", kAlt},
    {"dc:description", kAlt},
    {"Iptc4xmpCore:Location", kSimple},
    {"photoshop:City", kSimple},
    {"photoshop:State", kSimple},
    {"photoshop:Country", kSimple},
    {"photoshop:AuthorsPosition", kSimple},
    {"xmpRights:Marked", kSimple},
    {"xmpRights:UsageTerms", kAlt},
    {"xmpRights:WebStatement", kSimple},
    {"photoshop:Source", kSimple},
    {"photoshop:Instructions", kSimple},
    {"Iptc4xmpExt:Event", kAlt},
    {"Iptc4xmpCore:CiAdrCity", kContact},
    {"Iptc4xmpCore:CiAdrCtry", kContact},
    {"Iptc4xmpExt:PersonInImage", kBag},
    {"plus:LicensorName", {Kind::structInSeq, "plus:Licensor"}},
    {"plus:LicensorURL", {Kind::structInSeq, "plus:Licensor"}},
    {"plus:CopyrightOwnerName", {Kind::structInSeq, "plus:CopyrightOwner"}},
    {"plus:DataMining", kSimple},
    {"plus:ModelReleaseStatus", kSimple},
    {"plus:PropertyReleaseStatus", kSimple},
}};

// The result is a view into text, valid only until that text is spliced.
std::string_view slice(std::string_view text, TextRange r) { return text.substr(r.lower, r.length()); }

// A lazy element match ends at the first closing tag of its name; with the same name nested
// inside, replacing or removing it would leave a closing tag behind.
bool holdsItsOwnName(std::string_view name, std::string_view text, TextRange element) {
    // The 2 stands for the angle brackets of a start tag without attributes: for "dc:title" the
    // search begins 10 characters after the element does, just past its own tag.
    const std::size_t afterStart = element.lower + name.size() + 2;
    // Cut only at the end, so that positions in inner remain positions in text.
    const std::string_view inner = text.substr(0, element.upper);
    return afterStart <= inner.size() && hasElementStart(name, inner, afterStart);
}

// A simple item or element whose start tag, as the pattern saw it, is not the real one (a ">"
// inside a quoted value, or a self-closing tag) cannot be spliced safely.
bool startTagIsExact(std::string_view text, std::size_t tagStart, std::size_t contentStart) {
    auto tag = SidecarPatch::startTag(text, tagStart);
    // The tag's upper bound stands on its closing character, which is "/" for a self-closing tag,
    // so the content has to begin exactly one place after a ">".
    return tag && text[tag->upper] == '>' && tag->upper + 1 == contentStart;
}

// Undoes the "; " joining of readFields: "Ann; ;Bob;" gives "Ann" and "Bob". An empty or blank
// value gives no items, which setContainer takes as a removal.
std::vector<std::string> splitItems(std::string_view value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto semicolon = value.find(';', start);
        const auto piece = unicode::trimWhiteSpace(
            value.substr(start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start));
        if (!piece.empty()) out.emplace_back(piece);
        if (semicolon == std::string_view::npos) break;
        start = semicolon + 1;
    }
    return out;
}

// Only the value is escaped; the name goes in as it is and has to be a valid tag name already.
std::string simpleElement(std::string_view name, std::string_view value) {
    const std::string n(name);
    return "<" + n + ">" + SidecarPatch::escape(value) + "</" + n + ">";
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// True when the property (or the structure it belongs in) stands somewhere in the text, in
// any form, so that an edit changes it there instead of adding it to the first description.
bool isPresent(const Property& p, std::string_view text) {
    switch (p.kind.kind) {
    case Kind::structInSeq: return hasElementStart(p.kind.parent, text) || hasAttribute(p.kind.parent, text);
    case Kind::contact:
        // Any mention of the structure counts, because setContact then puts the field inside it or
        // refuses. Without one, the field may still stand on its own, which the fall-through
        // checks.
        if (XMPText::find(text, kContactStructure) != std::string_view::npos) return true;
        [[fallthrough]];
    default: return hasElementStart(p.name, text) || hasAttribute(p.name, text);
    }
}

}  // namespace

namespace {
// Declared ahead because readIfReadable calls it before its definition; the reopened unnamed
// namespace below is the same one.
IPTCFields readFields(std::string_view text);
}  // namespace

const Property& property(IPTCField field) { return kTable.at(number(field)); }

// applyOver looks here for the declaration of a new property's prefix. A row added to kTable with
// a prefix missing from this list would be written without any declaration.
const std::vector<NamespaceEntry>& namespaces() {
    static const std::vector<NamespaceEntry> table = {
        {"dc", "http://purl.org/dc/elements/1.1/"},
        {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
        {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
        {"Iptc4xmpExt", "http://iptc.org/std/Iptc4xmpExt/2008-02-29/"},
        {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
        {"plus", "http://ns.useplus.org/ldf/xmp/1.0/"},
    };
    return table;
}

std::optional<TextRange> element(std::string_view name, std::string_view text) { return bareElement(name, text); }

// Gives nothing when the element is missing or is not in the bare form that bareElement finds.
// Entities are decoded, so the results compare directly with plain values.
std::vector<std::string> items(std::string_view name, std::string_view text) {
    std::vector<std::string> out;
    auto e = element(name, text);
    if (!e) return out;
    const auto inner = slice(text, *e);
    // The search runs on the slice, so the content ranges count from the start of inner and must
    // be cut from it, not from text.
    for (const auto& item : textElements("rdf:li", inner))
        out.push_back(SidecarMarks::decodeEntities(slice(inner, item.content)));
    return out;
}

IPTCFields read(std::string_view text) {
    // Reading never fails; a pattern that gives up on a text finds nothing in it, and apply,
    // meeting the same text, refuses.
    return readIfReadable(text).value_or(IPTCFields());
}

// An absent result means a pattern gave up on the text, while empty fields mean it was read and
// held none. read merges the two cases.
std::optional<IPTCFields> readIfReadable(std::string_view text) {
    try {
        return readFields(text);
    } catch (const RegexError&) { return std::nullopt; }
}

namespace {

// Every name readFields asks the packet for: the fields, the structures they stand in, and the
// list tags and items of the containers.
const TagNames& readNames() {
    static const TagNames names = [] {
        std::vector<std::string_view> out = {kSubject, "rdf:li", "rdf:Bag", "rdf:Seq"};
        // Taking the names from kTable covers a new row without a second edit here.
        for (const auto& p : kTable) {
            out.push_back(p.name);
            if (!p.kind.parent.empty()) out.push_back(p.kind.parent);
        }
        return TagNames(out);
    }();
    return names;
}

IPTCFields readFields(std::string_view text) {
    const Packet packet(text, &readNames());
    IPTCFields fields;
    for (IPTCField field : allIPTCFields()) {
        const Property& p = property(field);
        std::string value;
        switch (p.kind.kind) {
        case Kind::simple:
        // A contact field is looked up by its own name like a simple one, without going through
        // the contact structure.
        case Kind::contact: value = SidecarMarks::readProperty(p.name, packet).value_or(""); break;
        case Kind::seq:
        case Kind::bag:
            // Two creators read as "Ann; Bob", the form that splitItems takes apart again when the
            // field is written.
            if (auto e = bareElement(p.name, packet)) value = joined(SidecarMarks::listItems(packet, *e, false), "; ");
            break;
        case Kind::alt:
            if (auto e = bareElement(p.name, packet)) {
                // The default-language item is preferred; without one, the first item in the list
                // stands for the field.
                if (auto v = SidecarMarks::altDefault(packet, *e)) {
                    value = std::move(*v);
                } else {
                    auto all = SidecarMarks::listItems(packet, *e, false);
                    if (!all.empty()) value = all.front();
                }
            }
            break;
        case Kind::structInSeq:
            // Only the structure's own stretch is searched, so a property of the same name
            // elsewhere in the packet is not taken for this one.
            if (auto e = bareElement(p.kind.parent, packet))
                value = SidecarMarks::readProperty(p.name, Packet(slice(text, *e), &readNames())).value_or("");
            break;
        }
        // Empty values are not stored: a missing key means an empty field, and applyOver compares
        // on that understanding.
        if (!value.empty()) fields.values.emplace(field, std::move(value));
    }
    fields.keywords = SidecarKeywords::items(kSubject, packet);
    return fields;
}

}  // namespace

std::string containerBlock(std::string_view indentation, std::string_view container,
                           const std::vector<std::string>& items, std::string_view name) {
    const std::string i(indentation), k(container), n(name);
    std::string out = i + "<" + n + ">\n" + i + " <rdf:" + k + ">\n";
    // Each Alt item gets the x-default language, so an Alt list should hold one item at most;
    // applyOver passes one or none.
    const std::string itemTag = container == "Alt" ? "<rdf:li xml:lang=\"x-default\">" : "<rdf:li>";
    for (const auto& item : items) out += i + "  " + itemTag + SidecarPatch::escape(item) + "</rdf:li>\n";
    out += i + " </rdf:" + k + ">\n" + i + "</" + n + ">";
    return out;
}

// The parseType="Resource" on the item lets fields stand directly inside it. setStructField
// requires it before adding another field, so a block written here for LicensorName can later take
// LicensorURL.
std::string structBlock(std::string_view indentation, std::string_view parent, std::string_view name,
                        std::string_view value) {
    const std::string i(indentation), p(parent);
    return i + "<" + p + ">\n" + i + " <rdf:Seq>\n" + i + "  <rdf:li rdf:parseType=\"Resource\">\n" + i + "   " +
           simpleElement(name, value) + "\n" + i + "  </rdf:li>\n" + i + " </rdf:Seq>\n" + i + "</" + p + ">";
}

// Replaces the whole element with a freshly written list, or removes it when there are no items.
// False means the text holds a form this does not edit, and the text is then not to be used.
bool setContainer(std::string_view name, std::string_view container, const std::vector<std::string>& items,
                  std::string& text) {
    try {
        if (auto e = element(name, text)) {
            if (holdsItsOwnName(name, text, *e)) return false;
            if (items.empty()) {
                splice(text, SidecarPatch::wholeLine(*e, text), "");
                return true;
            }
            // With only blanks before the element, the splice starts at the line start, because
            // the block brings its own indentation: three spaces before the tag are replaced by a
            // block indented by three. An element sharing its line with other markup is replaced
            // in place, without indentation.
            const std::size_t l = lineStart(text, e->lower);
            const std::string_view stretch = std::string_view(text).substr(l, e->lower - l);
            const std::string_view lineEnd = lineEndOf(text);
            if (!stretch.empty() && onlyBlanks(stretch))
                splice(text, l, e->upper, withLineEnd(containerBlock(stretch, container, items, name), lineEnd));
            else splice(text, *e, withLineEnd(containerBlock("", container, items, name), lineEnd));
            return true;
        }
        // Attributes on its tag, self-closing, or written as an attribute (which is not valid
        // for an array and must not get a second copy beside it): a form this does not edit.
        if (hasElementStart(name, text) || hasAttribute(name, text)) return false;
        // Nothing stands there and nothing is wanted, so the removal counts as done.
        if (items.empty()) return true;
        return insertChild(text, [&](std::string_view i) { return containerBlock(i, container, items, name); });
    } catch (const UnsafeSplice&) { return false; }
}

// Edits the default-language item alone and leaves the other languages as they are. Without a
// value just that item goes, while the element stays.
bool setAltDefault(std::string_view name, const std::optional<std::string>& value, std::string& text) {
    try {
        auto e = element(name, text);
        if (!e) return false;
        const auto found = defaultItem(slice(text, *e));
        if (!found) return false;
        // The item was found within the element's slice, so its positions are shifted back: an
        // element at 200 with an item at 25 gives 225 in text.
        const TextRange item{e->lower + found->begin, e->lower + found->end};
        const std::size_t contentStart = e->lower + found->content.lower;
        if (!startTagIsExact(text, item.lower, contentStart)) return false;
        if (!value) {
            splice(text, SidecarPatch::wholeLine(item, text), "");
            return true;
        }
        // The start tag is kept as written, so its attributes and quoting survive; only the
        // content is new.
        const std::string head = text.substr(item.lower, contentStart - item.lower);
        splice(text, item, head + SidecarPatch::escape(*value) + "</rdf:li>");
        return true;
    } catch (const UnsafeSplice&) { return false; }
}

// Tries three places in turn: the field where it already stands, an existing contact structure,
// and a new structure in the first description. An existing structure that cannot be extended is
// refused, so that no second one appears beside it.
bool setContact(std::string_view name, const std::optional<std::string>& value, std::string& text) {
    if (hasAttribute(name, text) || hasElementStart(name, text)) return SidecarPatch::setProperty(name, value, text);
    if (!value) return true;
    const std::string attribute = std::string(name) + "=\"" + SidecarPatch::escape(*value) + "\"";
    try {
        if (auto at = tagStart(kContactStructure, text, NameEnd::word)) {
            if (auto tag = SidecarPatch::startTag(text, *at)) {
                // A self-closing structure keeps its fields as attributes, so the new one goes in
                // just before the "/".
                if (text[tag->upper] == '/') {
                    splice(text, tag->upper, tag->upper, " " + attribute);
                    return true;
                }
                // Child elements can be added directly only under parseType="Resource"; an open
                // structure written otherwise is refused.
                if (!search(resourcePattern(), slice(text, *tag))) return false;
                const auto close = XMPText::find(text, "</" + std::string(kContactStructure) + ">", tag->upper);
                if (close == std::string::npos) return false;
                const std::string indentation(blanksAt(text, lineStart(text, *at)));
                insertBeforeClosingTag(text, close, simpleElement(name, *value), indentation);
                return true;
            }
        }
        // The name occurs, but no usable start tag was found for it, so inserting would risk a
        // duplicate.
        if (XMPText::find(text, kContactStructure) != std::string::npos) return false;
        // The new structure is self-closing with one attribute. A second contact field in the same
        // patch then takes the branch for "/" and joins it, as in CiEmailWork="a" CiTelWork="b".
        return insertChild(text, [&](std::string_view i) {
            return std::string(i) + "<" + std::string(kContactStructure) + " " + attribute + "/>";
        });
    } catch (const UnsafeSplice&) { return false; }
}

// Sets or clears one field inside a structure that stands in a one-item list. A missing structure
// is created only when there is a value to put in it.
bool setStructField(std::string_view parent, std::string_view name, const std::optional<std::string>& value,
                    std::string& text) {
    const std::string prefix = escapePattern(prefixOf(name));
    try {
        auto e = element(parent, text);
        if (!e) {
            if (!value) return true;
            if (hasElementStart(parent, text) || hasAttribute(parent, text)) return false;
            return insertChild(text, [&](std::string_view i) { return structBlock(i, parent, name, *value); });
        }
        if (holdsItsOwnName(parent, text, *e)) return false;
        // Edits go into this copy and reach text in the final splice, so a refusal on the way
        // leaves text as it was.
        std::string b(slice(text, *e));
        // With a second item (two licensors), a field cleared in the first would read back from
        // the second, and one missing from the first would be set in the second.
        if (searchAll("<rdf:li\\b", b).size() > 1) return false;
        if (SidecarMarks::readProperty(name, b)) {
            if (!SidecarPatch::setProperty(name, value, b)) return false;
        } else {
            // The structure exists but lacks this field, so clearing it needs no edit.
            if (!value) return true;
            auto li = search("<rdf:li\\b[^>]*>", b);
            // The new field becomes a direct child of the item, which needs parseType="Resource"
            // and a tag that is not self-closing.
            if (!li || !search(resourcePattern(), li->group(b)) || li->group(b).ends_with("/>")) return false;
            const auto close = XMPText::find(b, "</rdf:li>", li->end());
            if (close == std::string::npos) return false;
            insertBeforeClosingTag(b, close, simpleElement(name, *value));
        }
        // A structure left without any field of its namespace goes altogether.
        std::string rest = b;
        // The structure's own tags are dropped first, because plus:Licensor shares the plus prefix
        // and would otherwise count as a remaining field.
        const std::string tags[] = {concatenated({"<", parent, ">"}), concatenated({"</", parent, ">"})};
        for (const auto& tag : tags) {
            // After an erase the following text has moved up to at, so the search resumes there
            // without stepping forward.
            for (auto at = rest.find(tag); at != std::string::npos; at = rest.find(tag, at)) rest.erase(at, tag.size());
        }
        // Looks for the prefix on a child element or on an attribute. Clearing LicensorName while
        // LicensorURL is still there keeps the structure; clearing the last of them removes it
        // with its line.
        if (!search("<" + prefix + ":|\\s" + prefix + ":\\w+\\s*=", rest))
            splice(text, SidecarPatch::wholeLine(*e, text), "");
        else splice(text, *e, b);
        return true;
    } catch (const UnsafeSplice&) { return false; }
}

namespace {

std::optional<std::string> applyOver(const IPTCPatch& patch, Instant date, const std::optional<std::string>& text,
                                     const IPTCFields* known) {
    // Without a text the edits start from the template, so a patch that changes nothing returns
    // the template as it is.
    std::string t = text ? *text : std::string(SidecarPatch::templateText);
    const std::string original = t;
    try {
        if (!firstDescriptionTag(t)) return std::nullopt;
        IPTCFields readHere;
        // Refers to the caller's fields or to readHere, which is declared outside the expression
        // so that it lives as long as the reference. Either way the values are those from before
        // the first edit.
        const IPTCFields& current = known ? *known : (readHere = readFields(t));

        for (IPTCField field : allIPTCFields()) {
            const auto entry = patch.values.find(field);
            if (entry == patch.values.end()) continue;
            const std::string wanted(unicode::trimWhiteSpaceAndNewlines(entry->second));
            const auto now = current.values.find(field);
            // Equal values are skipped, so a field already holding "Ann; Bob" is not rewritten
            // when the patch says " Ann; Bob ", and such a patch alone does not touch the metadata
            // date.
            if ((now == current.values.end() ? std::string{} : now->second) == wanted) continue;

            const Property& p = property(field);
            // A property edited where it stands already has its prefix in scope; only a new
            // one in the first description needs the declaration there.
            if (!wanted.empty() && !isPresent(p, t)) {
                const auto prefix = prefixOf(p.name);
                for (const auto& [candidate, uri] : namespaces())
                    if (candidate == prefix) SidecarPatch::declareNamespace(prefix, uri, t);
            }
            // An empty value in the patch asks for removal, while a field missing from the patch
            // was passed over above.
            const std::optional<std::string> value = wanted.empty() ? std::nullopt : std::optional(wanted);
            bool done = false;
            switch (p.kind.kind) {
            case Kind::simple: done = SidecarPatch::setProperty(p.name, value, t); break;
            case Kind::seq:
            case Kind::bag:
                done = setContainer(p.name, p.kind.kind == Kind::seq ? "Seq" : "Bag", splitItems(wanted), t);
                break;
            case Kind::alt:
                // Clearing removes the property in every language. Otherwise two or more items
                // mean translations, so only the default one is changed; with one or none the
                // whole list is written anew.
                if (wanted.empty()) done = setContainer(p.name, "Alt", {}, t);
                else if (items(p.name, t).size() >= 2) done = setAltDefault(p.name, wanted, t);
                else done = setContainer(p.name, "Alt", {wanted}, t);
                break;
            case Kind::contact: done = setContact(p.name, value, t); break;
            case Kind::structInSeq: done = setStructField(p.kind.parent, p.name, value, t); break;
            }
            // Edits already made to t are dropped along with it.
            if (!done) return std::nullopt;
        }

        const auto before = SidecarKeywords::items(kSubject, t);
        for (const auto& keyword : patch.removeKeywords) {
            // A keyword that is not in the text is passed over instead of making the patch fail.
            if (contains(before, keyword) && !SidecarKeywords::remove(keyword, kSubject, t)) return std::nullopt;
        }
        for (const auto& keyword : patch.addKeywords) {
            // The list is read again for each keyword, so one given twice is added once. Removals
            // came first, so a keyword in both lists ends up present.
            if (!contains(SidecarKeywords::items(kSubject, t), keyword) && !SidecarKeywords::add(keyword, kSubject, t))
                return std::nullopt;
        }
    } catch (const RegexError&) {
        // A pattern that gives up on this text (ICU's backtracking limit) leaves nothing known.
        return std::nullopt;
    }

    // The date is stamped only after a real change, which keeps a patch without effect from
    // altering the text.
    if (t != original) {
        try {
            SidecarPatch::stampMetadataDate(date, t);
        } catch (const RegexError&) { return std::nullopt; }
    }
    return t;
}

}  // namespace

std::optional<std::string> apply(const IPTCPatch& patch, Instant date, const std::optional<std::string>& text) {
    return applyOver(patch, date, text, nullptr);
}

// Saves reading the fields again, so current has to describe this very text: a stale value equal
// to the wanted one would make applyOver skip a needed edit. It is used only during the call.
std::optional<std::string> apply(const IPTCPatch& patch, Instant date, const std::optional<std::string>& text,
                                 const IPTCFields& current) {
    return applyOver(patch, date, text, &current);
}

}  // namespace varnelt::SidecarIPTC
