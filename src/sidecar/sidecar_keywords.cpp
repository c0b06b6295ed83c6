/*
 * Edits keyword lists in XMP text by cutting out and inserting single items. findBag gives the
 * property and its list as offsets into the text, which remove and add use for their splices; a
 * splice makes those offsets stale, so they are looked up again after it. setFamilyKeyword runs
 * these steps on its own copy: old family keywords leave both properties, the new one and its last
 * level go in, then the date is stamped. A refusal on the way drops that copy, so its caller never
 * gets half an edit.
 */
#include "sidecar/sidecar_keywords.hpp"

#include <algorithm>

namespace varnelt::SidecarKeywords {

using namespace XMPText;

namespace {

constexpr std::string_view kSubject = "dc:subject";
constexpr std::string_view kHierarchical = "lr:hierarchicalSubject";
// Matches only items without attributes or inner tags. Group 1 is still encoded, so it is decoded
// before it is compared with a keyword.
const std::string kItemPattern = "<rdf:li>([^<]*)</rdf:li>";

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string_view slice(std::string_view text, TextRange r) { return text.substr(r.lower, r.length()); }

std::string itemText(std::string_view keyword) { return "<rdf:li>" + SidecarPatch::escape(keyword) + "</rdf:li>"; }

}  // namespace

const std::vector<NamespaceEntry>& namespaces() {
    static const std::vector<NamespaceEntry> table = {
        {"dc", "http://purl.org/dc/elements/1.1/"},
        {"lr", "http://ns.adobe.com/lightroom/1.0/"},
    };
    return table;
}

Bag findBag(std::string_view name, std::string_view text) {
    Bag bag;
    bag.element = bareElement(name, text);
    if (!bag.element) return bag;
    // The text between the first "<rdf:Bag>" (whose tag may carry attributes, as Windows photo
    // tools write it: they stay as they are) and the next "</rdf:Bag>". Some tools keep the
    // keywords in an ordered list: its items are edited the same way and the list stays one.
    const auto inner = slice(text, *bag.element);
    const auto start = search("<rdf:(Bag|Seq)(?:\\s[^<>]*)?>", inner);
    // "<rdf:Bag />" matches the pattern too but has nothing inside; with content left absent, add
    // takes its branch for empty lists.
    if (!start || inner.substr(start->begin(), start->end() - start->begin()).ends_with("/>")) return bag;
    // The offset found in the masked copy is used on the real text, so masking has to keep every
    // position.
    const std::string m = masked(inner);
    const auto close = m.find("</rdf:" + std::string(start->group(inner, 1)) + ">", start->end());
    if (close == std::string_view::npos) return bag;
    // Both offsets count from the start of inner. With the element at 100 and the list tag ending
    // at 25, content begins at 125 in text.
    bag.content = TextRange{bag.element->lower + start->end(), bag.element->lower + close};
    return bag;
}

std::vector<std::string> items(std::string_view name, std::string_view text) {
    std::vector<std::string> out;
    const Bag bag = findBag(name, text);
    if (!bag.element || !bag.content) return out;
    const auto content = slice(text, *bag.content);
    for (const auto& m : searchAll(kItemPattern, content))
        out.push_back(SidecarMarks::decodeEntities(m.group(content, 1)));
    return out;
}

std::vector<std::string> items(std::string_view name, const Packet& packet) {
    const auto element = bareElement(name, packet);
    if (!element) return {};
    // As findBag: the first list tag inside, then its closing tag.
    const std::string_view m = packet.masked().substr(0, element->upper);
    std::optional<TextRange> start;
    std::string_view list;
    for (std::string_view kind : {"Bag", "Seq"}) {
        // Bag and Seq starts come from separate lookups, so a Seq replaces a Bag already found
        // only when it stands earlier in the element.
        for (const auto& s : packet.starts("rdf:" + std::string(kind))) {
            if (s.at < element->lower || s.at >= element->upper || (start && s.at >= start->lower)) continue;
            // 8 is the length of "<rdf:Bag" and of "<rdf:Seq". Only ">" or white space may follow,
            // so a longer name such as "<rdf:Bagged>" is passed over.
            std::size_t i = s.at + 8;
            if (i < m.size() && m[i] != '>') {
                if (!whiteSpaceAt(m, i)) continue;
                i = m.find_first_of("<>", i);
            }
            if (i >= m.size() || m[i] != '>') continue;
            start = TextRange{s.at, i + 1};
            list = kind;
            break;
        }
    }
    if (!start || m.substr(start->lower, start->length()).ends_with("/>")) return {};
    const auto close = m.find("</rdf:" + std::string(list) + ">", start->upper);
    if (close == std::string_view::npos) return {};
    return SidecarMarks::listItems(packet, {start->upper, close}, true);
}

// If the second cut is refused, the item is already gone from text: a caller that gets false has
// to drop the text, as setFamilyKeyword does.
bool remove(std::string_view keyword, std::string_view name, std::string& text) {
    try {
        const Bag bag = findBag(name, text);
        if (!bag.element || !bag.content) return true;
        const auto content = slice(text, *bag.content);
        std::optional<TextRange> found;
        for (const auto& m : searchAll(kItemPattern, content)) {
            if (SidecarMarks::decodeEntities(m.group(content, 1)) == keyword) {
                found = rangeOf(m, 0, bag.content->lower);
                break;
            }
        }
        if (!found) return true;
        // After this cut bag and content no longer fit the text, which is why the property is
        // located anew below.
        splice(text, SidecarPatch::wholeLine(*found, text), "");

        // A property whose Bag became empty goes with its line.
        const Bag after = findBag(name, text);
        if (!after.element) return true;
        const auto inner = slice(text, *after.element);
        // The unclosed "<rdf:li" also finds items with attributes, which kItemPattern passes over,
        // so a list still holding one keeps its property.
        if (XMPText::find(inner, "<rdf:li") != std::string_view::npos) return true;
        // With the same name nested inside, the lazy match would leave a closing tag behind.
        if (hasElementStart(name, text.substr(0, after.element->upper), after.element->lower + name.size() + 2))
            return false;
        splice(text, SidecarPatch::wholeLine(*after.element, text), "");
        return true;
    } catch (const UnsafeSplice&) { return false; }
}

bool add(std::string_view keyword, std::string_view name, std::string& text) {
    const std::string item = itemText(keyword);
    const std::string n(name);
    try {
        const Bag bag = findBag(name, text);
        if (!bag.element) {
            // The property in any other form would end up twice.
            if (hasElementStart(name, text) || hasAttribute(name, text)) return false;
            const auto prefix = prefixOf(name);
            for (const auto& [candidate, uri] : namespaces())
                if (candidate == prefix) SidecarPatch::declareNamespace(prefix, uri, text);
            return SidecarIPTC::insertChild(text, [&](std::string_view i) {
                const std::string in(i);
                return in + "<" + n + ">\n" + in + " <rdf:Bag>\n" + in + "  " + item + "\n" + in + " </rdf:Bag>\n" +
                       in + "</" + n + ">";
            });
        }
        if (bag.content) {
            const std::size_t close = bag.content->upper;  // where "</rdf:Bag>" begins
            insertBeforeClosingTag(text, close, item);
            return true;
        }
        // A closed "<rdf:Seq/>" is opened around the item and stays a Seq. A closed list with
        // attributes does not match and is refused below.
        if (auto m = search("<rdf:(Bag|Seq)\\s*/>", slice(text, *bag.element))) {
            const std::string list(m->group(slice(text, *bag.element), 1));
            splice(text, rangeOf(*m, 0, bag.element->lower), "<rdf:" + list + ">" + item + "</rdf:" + list + ">");
            return true;
        }
        return false;
    } catch (const UnsafeSplice&) { return false; }
}

// "a|b|c" gives "c", a keyword without a bar gives itself, and one that ends in a bar gives an
// empty string.
std::string leaf(std::string_view keyword) {
    const auto bar = keyword.rfind('|');
    return std::string(bar == std::string_view::npos ? keyword : keyword.substr(bar + 1));
}

std::optional<std::string> familyKeyword(std::string_view text) {
    for (auto& item : items(kHierarchical, text))
        if (item.starts_with(familyPrefix)) return item;
    return std::nullopt;
}

std::optional<std::string> setFamilyKeyword(const std::optional<std::string>& keyword, Instant date,
                                            const std::optional<std::string>& text) {
    std::string t = text ? *text : std::string(SidecarPatch::templateText);
    try {
        if (!firstDescriptionTag(t)) return std::nullopt;

        std::vector<std::string> existing;
        for (auto& item : items(kHierarchical, t))
            if (item.starts_with(familyPrefix)) existing.push_back(item);
        const std::vector<std::string> wanted =
            keyword ? std::vector<std::string>{*keyword} : std::vector<std::string>{};
        // Equal when the wanted keyword is the sole family keyword, or when none is wanted and
        // none is there. The text then goes back without a new date, unless dc:subject lacks the
        // last level, which is added below.
        if (existing == wanted) {
            if (!keyword || contains(items(kSubject, t), leaf(*keyword))) return t;
        }

        for (const auto& old : existing) {
            if (keyword && old == *keyword) continue;
            if (!remove(old, kHierarchical, t)) return std::nullopt;
            const std::string oldLeaf = leaf(old);
            // From "Varnelt|a|x" to "Varnelt|b|x" the plain "x" is still needed, so it stays.
            if (keyword && oldLeaf == leaf(*keyword)) continue;
            // A plain keyword that another hierarchical keyword still explains stays.
            const auto left = items(kHierarchical, t);
            const bool explained =
                std::any_of(left.begin(), left.end(), [&](const std::string& k) { return leaf(k) == oldLeaf; });
            if (!explained && !remove(oldLeaf, kSubject, t)) return std::nullopt;
        }
        if (keyword) {
            // add does not look for an equal item, so the check here prevents a second copy of a
            // keyword the loop kept.
            if (!contains(items(kHierarchical, t), *keyword) && !add(*keyword, kHierarchical, t)) return std::nullopt;
            const std::string newLeaf = leaf(*keyword);
            if (!contains(items(kSubject, t), newLeaf) && !add(newLeaf, kSubject, t)) return std::nullopt;
        }
        SidecarPatch::stampMetadataDate(date, t);
    } catch (const RegexError&) { return std::nullopt; }
    return t;
}

}  // namespace varnelt::SidecarKeywords
