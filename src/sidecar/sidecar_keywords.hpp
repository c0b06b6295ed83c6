#pragma once
// Keywords as items of an rdf:Bag (or of the rdf:Seq some tools write): plain ones in
// dc:subject, hierarchical ones ("a|b|c") in lr:hierarchicalSubject, and the one family keyword under "Varnelt|" kept per photo.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dates.hpp"
#include "sidecar/xmp_text.hpp"

namespace varnelt::SidecarKeywords {

inline constexpr std::string_view root = "Varnelt";
inline constexpr std::string_view familyPrefix = "Varnelt|";

// Declarations add makes when it creates a keyword property.
const std::vector<NamespaceEntry>& namespaces();

struct Bag {
    std::optional<TextRange> element;  // "<name>" ... "</name>"
    std::optional<TextRange> content;  // between "<rdf:Bag>" and "</rdf:Bag>" (or the Seq's tags)
};

Bag findBag(std::string_view name, std::string_view text);
// Plain "<rdf:li>" items of the Bag, decoded, in document order.
std::vector<std::string> items(std::string_view name, std::string_view text);
std::vector<std::string> items(std::string_view name, const XMPText::Packet& packet);
// Removes the first item equal to the keyword, and the property once its Bag is empty. A
// keyword that is not there is nothing to do. False when the item or the emptied property
// could not be cut out safely (then the caller refuses its edit).
bool remove(std::string_view keyword, std::string_view name, std::string& text);
// Adds an item (the caller checks that the keyword is not there yet). False when the keyword
// could not be added: the property exists in a form that takes no new item (an Alt, attributes
// on its tag, an attribute) or the text has no usable description.
bool add(std::string_view keyword, std::string_view name, std::string& text);

// The last level of a hierarchical keyword.
std::string leaf(std::string_view keyword);
// The first hierarchical keyword under the family root.
std::optional<std::string> familyKeyword(std::string_view text);
// Sets (or, with an absent keyword, clears) the family keyword and its last level in
// dc:subject. Works on the template without a text; absent when refused.
std::optional<std::string> setFamilyKeyword(const std::optional<std::string>& keyword, Instant date,
                                            const std::optional<std::string>& text);

}  // namespace varnelt::SidecarKeywords
