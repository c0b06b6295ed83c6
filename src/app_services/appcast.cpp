/*
 * Turns the bytes of an RSS feed into a list of releases and picks the one newer than a given
 * build. parse walks the XML once, filling one pending item at a time and passing its description
 * through plainText. newestAfter then ranks the finished items with compareVersions. Nothing is
 * kept between calls, and a malformed feed yields no list at all, not even the items read before
 * the error.
 */
#include "app_services/appcast.hpp"

#include <QXmlStreamReader>

#include "app_services/network_session.hpp"
#include "platform/regex.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace {

constexpr QLatin1StringView sparkleNamespace("http://www.andymatuschak.org/xml-namespaces/sparkle");

// Matches the literal prefix as well as the namespace, so a feed that binds the prefix to a
// different URI is still read.
bool isSparkle(const QXmlStreamReader& xml, QLatin1StringView name) {
    return xml.name() == name && (xml.namespaceUri() == sparkleNamespace || xml.prefix() == QLatin1String("sparkle"));
}

std::string attribute(const QXmlStreamAttributes& attributes, QLatin1StringView name) {
    for (const auto& a : attributes)
        if (a.name() == name && (a.namespaceUri() == sparkleNamespace || a.prefix() == QLatin1String("sparkle")))
            return a.value().toString().trimmed().toStdString();
    return {};
}

// The digit runs of a version, without leading zeros.
std::vector<std::string_view> numericParts(std::string_view version) {
    // The parts are views into the caller's text and must not outlive it. Whatever is not a digit
    // only separates: "2.0b03" gives "2", "0" and "3".
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < version.size()) {
        if (version[i] < '0' || version[i] > '9') {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < version.size() && version[i] >= '0' && version[i] <= '9') ++i;
        std::string_view digits = version.substr(start, i - start);
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        parts.push_back(digits);
    }
    return parts;
}

}  // namespace

std::optional<std::vector<AppcastItem>> Appcast::parse(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    std::vector<AppcastItem> items;
    bool sawRss = false;
    std::optional<AppcastItem> item;
    std::string enclosureVersion;
    std::string enclosureDisplay;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // The first element decides: any root other than rss rejects the bytes at once.
            if (!sawRss) {
                if (xml.name() != QLatin1String("rss")) return std::nullopt;
                sawRss = true;
                continue;
            }
            if (xml.name() == QLatin1String("item") && xml.namespaceUri().isEmpty() && !item) {
                item = AppcastItem{};
                enclosureVersion.clear();
                enclosureDisplay.clear();
                continue;
            }
            // Skips the channel's own title, link and description, which would otherwise be taken
            // for a release's.
            if (!item) continue;
            if (xml.name() == QLatin1String("enclosure")) {
                // Held aside because the enclosure may come before or after the version elements,
                // which take precedence when the item closes.
                enclosureVersion = attribute(xml.attributes(), QLatin1StringView("version"));
                enclosureDisplay = attribute(xml.attributes(), QLatin1StringView("shortVersionString"));
                continue;
            }
            // The empty namespace keeps a prefixed element such as media:title from overwriting
            // the item's own title.
            const bool title = xml.name() == QLatin1String("title") && xml.namespaceUri().isEmpty();
            const bool link = xml.name() == QLatin1String("link") && xml.namespaceUri().isEmpty();
            const bool description = xml.name() == QLatin1String("description") && xml.namespaceUri().isEmpty();
            const bool version = isSparkle(xml, QLatin1StringView("version"));
            const bool display = isSparkle(xml, QLatin1StringView("shortVersionString"));
            if (!(title || link || description || version || display)) continue;
            // Consumes everything up to the matching end tag, so the loop goes on after this
            // element and never sees its children.
            const std::string text =
                xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toStdString();
            if (xml.hasError()) break;
            if (title) item->title = text;
            if (description) item->notes = plainText(text);
            if (version) item->version = text;
            if (display) item->displayVersion = text;
            if (link) {
                QUrl url(QString::fromStdString(text), QUrl::StrictMode);
                // A link that fails the test leaves the page unset, and the item is kept without
                // it.
                if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) item->page = url;
            }
        } else if (xml.isEndElement() && item && xml.name() == QLatin1String("item")) {
            // The order matters: the build number is settled first, because the display version
            // falls back to it last. An item with only an enclosure version of 215 ends up with
            // "215" for both.
            if (item->version.empty()) item->version = enclosureVersion;
            if (item->displayVersion.empty()) item->displayVersion = enclosureDisplay;
            if (item->displayVersion.empty()) item->displayVersion = item->version;
            if (!item->version.empty()) items.push_back(std::move(*item));
            item.reset();
        }
    }
    if (xml.hasError() || !sawRss) return std::nullopt;
    return items;
}

int Appcast::compareVersions(std::string_view a, std::string_view b) {
    const auto pa = numericParts(a);
    const auto pb = numericParts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const std::string_view x = i < pa.size() ? pa[i] : "0";
        const std::string_view y = i < pb.size() ? pb[i] : "0";
        // Leading zeros are gone, so more digits mean a larger number, and runs of equal length
        // compare correctly as text. For "1.10" against "1.9" the second parts differ in length, 2
        // to 1, and the result is 1. No part is converted to an integer, so none can overflow.
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastItem> Appcast::newestAfter(const std::vector<AppcastItem>& items, std::string_view build) {
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : items) {
        if (compareVersions(item.version, build) <= 0) continue;
        // Strictly greater, so of two items with equal versions the earlier one in the feed stays.
        if (!newest || compareVersions(item.version, newest->version) > 0) newest = item;
    }
    return newest;
}

std::string Appcast::plainText(std::string_view html) {
    // Closing tags that end a line become line feeds before the other tags go, or neighbouring
    // paragraphs would run together.
    std::string text = Regex::cached(R"(<br\s*/?>|</p\s*>|</li\s*>)", Regex::caseInsensitive).replaceAll(html, "\n");
    text = Regex::cached("<[^>]*>").replaceAll(text, "");
    // The ampersand comes last so that nothing is decoded twice: "&amp;lt;" ends as "&lt;", not
    // "<". Decoding after the tags are removed also keeps a decoded "<" as text.
    static const std::pair<std::string_view, std::string_view> entities[] = {
        {"&lt;", "<"},   {"&gt;", ">"},   {"&quot;", "\""}, {"&#39;", "'"},
        {"&apos;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (auto [entity, character] : entities) {
        std::string out;
        std::size_t at = 0;
        for (std::size_t found; (found = text.find(entity, at)) != std::string::npos; at = found + entity.size()) {
            out.append(text, at, found - at);
            out.append(character);
        }
        out.append(text, at);
        text = std::move(out);
    }
    text = Regex::cached(R"([ \t]+\n)").replaceAll(text, "\n");
    // Works only after the step above: lines holding just blanks would otherwise split a run of
    // line feeds and escape the collapse.
    text = Regex::cached(R"(\n{3,})").replaceAll(text, "\n\n");
    return std::string(unicode::trimWhiteSpaceAndNewlines(text));
}

}  // namespace varnelt
