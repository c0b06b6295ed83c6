#pragma once
// Text operations shared by every XMP editor. Packets are never parsed into a tree: properties
// are found with patterns and plain searches and new text is spliced in, so every character an
// edit does not touch stays as it was. Positions are byte offsets into UTF-8 text.
//
// For the line scans a line break is a line feed on its own: a carriage return followed by a
// line feed is one character that does not break a line, so a CR LF text is a single line.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dates.hpp"
#include "platform/regex.hpp"

namespace varnelt {

// A byte range [lower, upper) of a text.
struct TextRange {
    std::size_t lower = 0;
    std::size_t upper = 0;

    std::size_t length() const { return upper - lower; }
    bool operator==(const TextRange&) const = default;
};

// A prefix and the namespace URI it stands for.
using NamespaceEntry = std::pair<std::string_view, std::string_view>;

namespace XMPText {

// The first position of a byte at or after a position. The last answer is kept, so that look-ups
// that move forward cost one pass over the text however far apart the bytes stand (a tag that
// never ends asked about at every one of a million openings).
class NextByte {
public:
    NextByte(std::string_view text = {}, char byte = 0) : text_(text), byte_(byte) {}
    std::size_t from(std::size_t position) {
        if (asked_ == std::string_view::npos || position < asked_ || position > found_) {
            found_ = text_.find(byte_, position);
            asked_ = position;
        }
        return found_;
    }

private:
    std::string_view text_;
    char byte_;
    std::size_t asked_ = std::string_view::npos, found_ = std::string_view::npos;
};

// The tag names a reader is about to ask a packet for, looked up in a small table: made once
// and kept by the reader for all its packets. Names that hold markup, white space or non-ASCII
// bytes are left out (the packet finds those the slow way).
class TagNames {
public:
    explicit TagNames(std::span<const std::string_view> names);
    // The number of the name, or -1 when it is not one of them.
    int find(std::string_view name) const;
    std::size_t size() const { return names_.size(); }

private:
    std::vector<std::string_view> names_;
    std::vector<int> slots_;  // a power of two long; -1 where free
};

// A text indexed in one pass for reading many properties: the masked text (see masked below),
// the attribute zones (see searchAttribute), every attribute name before an "=" and, by name,
// the start and closing tags of the names given. The tags of a name not given are found on
// first asking, by a byte search for the name, and kept. Each property then costs a look-up and
// a match at the few places its name stands, and a text dense with tags costs one pass, never
// one per name. The text and the names must outlive it; one thread at a time.
class Packet {
public:
    explicit Packet(std::string_view text, const TagNames* names = nullptr);
    // Its marks and cursors point into its own masked text.
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    std::string_view text() const { return text_; }
    std::string_view masked() const { return masked_.empty() ? text_ : std::string_view(masked_); }
    bool inAttributeZone(std::size_t position) const;

    struct Mark {
        std::string_view name;
        std::size_t at;  // the "<" of a tag, or the end of an attribute name
    };
    // The "<name" of start tags and the "</name" of closing tags whose name runs exactly to white
    // space, "/", ">" or the like, in text order.
    std::span<const Mark> starts(std::string_view name) const;
    std::span<const Mark> ends(std::string_view name) const;
    // Positions where the name stands right before white space and an "=", in text order.
    std::vector<std::size_t> attributeNames(std::string_view name) const;
    // The first "<" or ">" of the masked text at or after `from`.
    std::size_t nextOf(char markup, std::size_t from) const {
        return (markup == '<' ? nextOpen_ : nextClose_).from(from);
    }

private:
    std::span<const Mark> indexed(int number, bool closing) const;

    std::string_view text_;
    std::string masked_;  // empty when nothing needs masking
    std::vector<TextRange> zones_;
    std::vector<Mark> attributes_;
    const TagNames* names_;
    // The tags of the given names grouped by number, start tags of a name then its closing
    // tags, each group in text order; group g runs from groups_[g] to groups_[g + 1].
    std::vector<Mark> tags_;
    std::vector<std::size_t> groups_;
    mutable std::map<std::string, std::vector<Mark>, std::less<>> starts_, ends_;  // by name, as asked
    mutable NextByte nextOpen_, nextClose_;
};

// The length of the White_Space character at `i` (what "\s" matches in a pattern), or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t i);
// The first "<name>" (no attributes) up to the first "</name>" after it, within [lower, upper).
std::optional<TextRange> bareElement(std::string_view name, const Packet& packet, std::size_t lower = 0,
                                     std::size_t upper = std::string_view::npos);

}  // namespace XMPText

namespace SidecarMarks {

// Decodes the five XML entities and decimal or hexadecimal character references; anything
// else (an unknown name, a reference that is not a Unicode scalar) stays as it was.
std::string decodeEntities(std::string_view text);
// The value of a property written as a double-quoted attribute, a single-quoted attribute or a
// simple element, tried in that order over the whole text; decoded, not trimmed.
std::optional<std::string> readProperty(std::string_view qualifiedName, std::string_view text);
std::optional<std::string> readProperty(std::string_view qualifiedName, const XMPText::Packet& packet);
// "xmp:" + name, or "xap:" + name when only the old prefix is in use in the text.
std::string xmpName(std::string_view localName, std::string_view text);
std::string xmpName(std::string_view localName, const XMPText::Packet& packet);
// The decoded content of every "<rdf:li>" item (with attributes or, when plainOnly, without)
// within [lower, upper) of the packet, in order.
std::vector<std::string> listItems(const XMPText::Packet& packet, TextRange within, bool plainOnly);
// The first "<rdf:li" item inside [lower, upper) whose tag holds xml:lang="x-default", decoded.
std::optional<std::string> altDefault(const XMPText::Packet& packet, TextRange within);

}  // namespace SidecarMarks

namespace SidecarPatch {

// Declarations setProperty may add together with a new attribute.
const std::vector<NamespaceEntry>& namespaces();
std::optional<std::string_view> namespaceURI(std::string_view prefix);

// The one escaping used for element text and attribute values alike.
std::string escape(std::string_view value);
// The start tag beginning at `position` (which must hold "<"), up to its ">" or, for a
// self-closing tag, up to its "/". Quoted attribute values may hold ">".
std::optional<TextRange> startTag(std::string_view text, std::size_t position);
// True when "xmlns:<prefix>=" occurs before `end`.
bool isDeclared(std::string_view prefix, std::string_view text, std::size_t end);
// Right after the last namespace declaration of the tag, or after "<rdf:Description".
std::size_t namespaceInsertionPoint(std::string_view text, TextRange tag);
// Adds a declaration to the first description unless the prefix is already declared.
void declareNamespace(std::string_view prefix, std::string_view uri, std::string& text);
// The range widened to its whole line (indentation, trailing blanks, line end) when nothing else
// stands on that line; otherwise the range itself.
TextRange wholeLine(TextRange range, std::string_view text);
// Sets (or, with an absent value, removes) a simple property written as an attribute or as an
// element with text content, or adds it as an attribute of the first description. False when
// the property has a form this cannot edit or there is no usable description; the caller then
// refuses its whole edit.
bool setProperty(std::string_view qualifiedName, const std::optional<std::string>& value, std::string& text);
// Writes the metadata date (ISO 8601 in the machine's time zone, no fractions).
void stampMetadataDate(Instant date, std::string& text);
std::string metadataDateText(Instant date);

// The text of a new sidecar, also the first packet of a photo without XMP: 365 bytes, a
// self-closing description declaring xmp and photoshop.
inline constexpr std::string_view templateText =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Varnelt Selects\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"/>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>\n";

}  // namespace SidecarPatch

namespace SidecarKeywords {

// The closing tag of the first description, given the upper position of its start tag.
std::optional<TextRange> descriptionEnd(std::string_view text, std::size_t startTagUpper);

}  // namespace SidecarKeywords

namespace SidecarIPTC {

// Builds a child element's text for an indentation (first line indented, no final line feed).
using ChildBuilder = std::function<std::string(std::string_view indentation)>;
// Inserts a child element on its own line just above the first description's closing tag,
// opening a self-closing description first. False when there is no usable description.
bool insertChild(std::string& text, const ChildBuilder& builder);

}  // namespace SidecarIPTC

// Lower-level helpers shared by the editors of this module.
namespace XMPText {

// The largest XMP text the editors take, a sidecar or a packet inside a photo (4 MiB). No real
// file comes near it (a JPEG's packet fits in 64 KiB; sidecars of long edit histories stay well
// under a megabyte), while a made-up text of many megabytes would hold a write for seconds.
inline constexpr std::size_t maxTextBytes = 4 * 1024 * 1024;

// Thrown by splice when an edit would land inside a comment, a CDATA section, a processing
// instruction or a document type declaration; editors turn it into a refusal.
struct UnsafeSplice {};

// The text as the searches see it: the inside of every comment, CDATA section, processing
// instruction and document type declaration is blanked out with a byte that no pattern takes
// for markup or white space, so that nothing commented out is found; offsets stay the same.
std::string masked(std::string_view text);
// A plain search over the masked text.
std::size_t find(std::string_view text, std::string_view needle, std::size_t from = 0);
// How the name of a tag must end: followed by white space, "/" or ">" (a pattern's "[\s/>]"),
// or by anything but a word character (its "\b").
enum class NameEnd { spaceSlashOrClose, word };
// The first "<name" at or after `from`, outside what masking blanks out, whose name ends so.
// Costs a byte search for the name, however much markup the text holds.
std::optional<std::size_t> tagStart(std::string_view name, std::string_view text, NameEnd end, std::size_t from = 0);

// Leftmost match of a fixed pattern at or after `from`, over the masked text.
std::optional<RegexMatch> search(const std::string& pattern, std::string_view text, std::size_t from = 0);
std::vector<RegexMatch> searchAll(const std::string& pattern, std::string_view text);
TextRange rangeOf(const RegexMatch& match, std::size_t group = 0, std::size_t offset = 0);

bool isBlank(char c);
bool onlyBlanks(std::string_view text);
// A line feed that is not the second half of a CR LF.
bool isLineBreak(std::string_view text, std::size_t i);
// The position after the last line break before `position`, or 0.
std::size_t lineStart(std::string_view text, std::size_t position);
// The last line break before `position`, if any.
std::optional<std::size_t> lastLineBreakBefore(std::string_view text, std::size_t position);
// The text's own line end: CR LF when its first line ends so, else a line feed.
std::string_view lineEndOf(std::string_view text);
// The block with its line feeds written as `lineEnd`.
std::string withLineEnd(std::string block, std::string_view lineEnd);
// The run of blanks beginning at `position`.
std::string_view blanksAt(std::string_view text, std::size_t position);
// Inserts `item` just before the closing tag at `close`. When that tag stands on a line of its
// own, the item gets a line of its own above it, indented one space deeper than `indentation`
// (by default the closing line's blanks); otherwise it goes straight in front of the tag.
void insertBeforeClosingTag(std::string& text, std::size_t close, std::string_view item,
                            std::optional<std::string_view> indentation = std::nullopt);
// The first "<rdf:Description" (a plain search).
std::optional<std::size_t> firstDescription(std::string_view text);
// The first description and its start tag, when the tag ends.
std::optional<TextRange> firstDescriptionTag(std::string_view text);
// The prefix of a qualified name (all of it without a colon).
std::string_view prefixOf(std::string_view qualifiedName);
// True when "<name" followed by white space, "/" or ">" occurs after `from`.
bool hasElementStart(std::string_view name, std::string_view text, std::size_t from = 0);
// True when the name occurs after white space and before "=", as an attribute of a tag.
bool hasAttribute(std::string_view name, std::string_view text);

// The leftmost match that begins inside a start tag, outside its quoted values: a name found
// there is an attribute, not text that only looks like one (a value may well hold "x:Name="
// when someone typed it, and comments may hold anything).
std::optional<RegexMatch> searchAttribute(const std::string& pattern, std::string_view text);
// The same for a pattern whose every match begins with `name` itself: only the places where the
// name stands are tried, each by a match there, so that the cost follows the name's occurrences
// and never a pattern search of the whole text.
std::optional<RegexMatch> searchAttribute(std::string_view name, const std::string& pattern, std::string_view text);
// The first "<name>" (no attributes) up to the first "</name>" after it.
std::optional<TextRange> bareElement(std::string_view name, std::string_view text);

// An element with text content, "<name (\s[^>]*)? > ([^<]*) </name>" as a pattern finds it.
struct TextElement {
    std::size_t begin = 0;  // its "<"
    TextRange content;
    std::size_t end = 0;  // past its closing tag
};
// Such elements of the masked text in order, each looked for past the last, at most `most`.
// One pass over the text, however many of the name's tags never end.
std::vector<TextElement> textElements(std::string_view name, std::string_view text,
                                      std::size_t most = std::string_view::npos);
// The first "<rdf:li" element with text content whose start tag holds xml:lang="x-default" (the
// pattern "<rdf:li(\s[^>]*xml:lang\s*=\s*["']x-default["'][^>]*)>([^<]*)</rdf:li>"), in one pass.
std::optional<TextElement> defaultItem(std::string_view text);

struct Attribute {
    TextRange name;
    TextRange whole;  // from the name through the closing quote
};
// The attributes of a start tag, read with their quotes, up to the first piece that is not
// name = quoted value.
std::vector<Attribute> attributes(std::string_view text, TextRange tag);

// Comments, CDATA sections, processing instructions and document type declarations.
std::vector<TextRange> opaqueSpans(std::string_view text);
// Replaces [lower, upper) by `with`; throws UnsafeSplice when the range reaches into one of
// the opaque spans above (an insertion, lower == upper, when it lies strictly inside one).
void splice(std::string& text, std::size_t lower, std::size_t upper, std::string_view with);
inline void splice(std::string& text, TextRange range, std::string_view with) {
    splice(text, range.lower, range.upper, with);
}

}  // namespace XMPText

}  // namespace varnelt
