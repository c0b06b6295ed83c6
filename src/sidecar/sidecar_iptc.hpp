#pragma once
// The 28 credit fields and the keywords in XMP text: reading them, and writing a patch by
// splices that keep every other character. A property met in a form the editor does not know
// refuses the whole patch.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dates.hpp"
#include "sidecar/iptc_patch.hpp"
#include "sidecar/xmp_text.hpp"
#include "vocabulary/iptc_field.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt::SidecarIPTC {

// How a field is stored in XMP.
struct Kind {
    enum Case : std::uint8_t {
        simple,       // an attribute of a description, or an element with text content
        seq,          // an element holding an rdf:Seq
        alt,          // an element holding an rdf:Alt; the x-default item is the value
        contact,      // a field of Iptc4xmpCore:CreatorContactInfo
        bag,          // an element holding an rdf:Bag
        structInSeq,  // a field of the structure in the first rdf:li of the Seq in `parent`
    };
    Case kind = simple;
    std::string_view parent;  // structInSeq only

    bool operator==(const Kind&) const = default;
};

struct Property {
    std::string_view name;
    Kind kind;
};

// Where each field lives.
const Property& property(IPTCField field);
// Declarations apply adds before it writes a value with one of these prefixes.
const std::vector<NamespaceEntry>& namespaces();

// The fields found (non-empty, untrimmed) and the keywords of dc:subject. Never fails.
IPTCFields read(std::string_view text);
// The same, or absent where a pattern gives up on the text (read answers no fields there).
std::optional<IPTCFields> readIfReadable(std::string_view text);
// The text with the patch applied and the metadata date stamped; the given text itself (the
// template without one) when nothing had to change; absent when the patch was refused.
std::optional<std::string> apply(const IPTCPatch& patch, Instant date, const std::optional<std::string>& text);
// The same for a caller that has read the text's fields already (readIfReadable of the text).
std::optional<std::string> apply(const IPTCPatch& patch, Instant date, const std::optional<std::string>& text,
                                 const IPTCFields& current);

// The building blocks of apply. Edits take the text in place; false means refused.
std::optional<TextRange> element(std::string_view name, std::string_view text);
std::vector<std::string> items(std::string_view name, std::string_view text);
std::string containerBlock(std::string_view indentation, std::string_view container,
                           const std::vector<std::string>& items, std::string_view name);
std::string structBlock(std::string_view indentation, std::string_view parent, std::string_view name,
                        std::string_view value);
bool setContainer(std::string_view name, std::string_view container, const std::vector<std::string>& items,
                  std::string& text);
bool setAltDefault(std::string_view name, const std::optional<std::string>& value, std::string& text);
bool setContact(std::string_view name, const std::optional<std::string>& value, std::string& text);
bool setStructField(std::string_view parent, std::string_view name, const std::optional<std::string>& value,
                    std::string& text);

}  // namespace varnelt::SidecarIPTC
