/*
 * Builds the single HTML page on which a client chooses photos, and reads the gallery's data back
 * from such a page. The manifest turns into JSON and back through one pair of methods, which serve
 * both the standalone data and the copy embedded in the page. Text for markup passes through
 * escapeHTML and JSON for script elements through pageJSON, and the two must not be swapped. The
 * page's content policy admits the style and script by their digests, so both must be written
 * exactly as they were hashed.
 */
#include "client_exchange/client_gallery.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "client_exchange/exchange_folder.hpp"
#include "client_exchange/json_fields.hpp"
#include "platform/base64.hpp"
#include "platform/digest.hpp"
#include "platform/json_writer.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/name_list.hpp"

namespace varnelt::ClientGallery {

namespace js = exchange_json;

namespace {

#include "client_exchange/gallery_assets.inc"

struct Text {
    const char* key;
    const char* english;
    const char* italian;
};

// Keys must differ, since pageTexts keeps the first of a repeated one. The words in braces are not
// filled in here: they reach the page as they stand, so a translation must keep the same ones.
// page() asks for some of these by key, and the whole set is embedded for the script.
const Text kTexts[] = {
    {"by", "Photos by {who}", "Foto di {who}"},
    {"count", "{n} chosen of {total}", "{n} scelte su {total}"},
    {"onlyChosen", "Show only my choices", "Mostra solo le mie scelte"},
    {"all", "Show all photos", "Mostra tutte le foto"},
    {"copy", "Copy my choices", "Copia le mie scelte"},
    {"download", "Download my choices", "Scarica le scelte"},
    {"mail", "Send by email", "Invia per email"},
    {"choose", "Choose {name}", "Scegli {name}"},
    {"unchoose", "Remove {name} from my choices", "Togli {name} dalle mie scelte"},
    {"open", "Open {name}", "Apri {name}"},
    {"close", "Close", "Chiudi"},
    {"prev", "Previous photo", "Foto precedente"},
    {"next", "Next photo", "Foto successiva"},
    {"note", "Note for the photographer", "Nota per il fotografo"},
    {"notePlaceholder", "e.g. more light on the face, for print…", "es. più luce sul viso, da stampare…"},
    {"header", "My choices: {n} photos", "Le mie scelte: {n} foto"},
    {"copied", "Copied. Paste it in an email to the photographer.", "Copiato. Incollalo in un'email al fotografo."},
    {"copyByHand", "Select the text below and copy it, then paste it in an email to the photographer.",
     "Seleziona il testo qui sotto e copialo, poi incollalo in un'email al fotografo."},
    {"none", "You haven't chosen any photo yet: tap the heart on the ones you like.",
     "Non hai ancora scelto nessuna foto: tocca il cuore su quelle che ti piacciono."},
    {"help",
     "Tap the heart on the photos you like, add a note if you want, then send your choices to the photographer. "
     "Your choices stay in this browser.",
     "Tocca il cuore sulle foto che ti piacciono, aggiungi una nota se vuoi, poi manda le tue scelte al fotografo. "
     "Le scelte restano in questo browser."},
    {"position", "{i} of {total}", "{i} di {total}"},
    {"noteMark", "note", "nota"},
    {"fileName", "my-choices", "le-mie-scelte"},
    {"mailNoNotes",
     "The email has only the names: your notes don't fit. To send them too, use Copy and paste it in the email.",
     "L'email ha solo i nomi: le note non ci stanno. Per mandare anche quelle, usa Copia e incollalo nell'email."},
    {"mailTooLong", "Too many choices for an email link: use Copy, then paste it in an email to the photographer.",
     "Troppe scelte per un collegamento email: usa Copia, poi incollalo in un'email al fotografo."},
};

// A content policy hash source is the base64 of the digest, in single quotes. A browser accepts an
// inline element only when its content has this very digest, down to the last blank.
std::string sha256Source(std::string_view text) {
    const auto d = digest::sha256(text);
    return "'sha256-" + base64Encode(d) + "'";
}

// The search goes on behind the replacement, so text put in is not replaced again. The text
// searched for must not be empty.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// page() writes this tag and readPage() looks for the very same characters. Any change, even in
// attribute order, makes pages already written unreadable.
constexpr std::string_view kManifestOpen = R"(<script type="application/json" id="varnelt-gallery">)";

}  // namespace

// ---- manifest

nlohmann::json Manifest::json() const {
    // Created as an array so that a gallery without photos is written as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : photos) {
        nlohmann::json j = {{"file", p.file}, {"original", p.original}, {"width", p.width}, {"height", p.height}};
        // An absent optional value leaves its key out instead of writing null.
        if (p.path) j["path"] = *p.path;
        if (p.bytes) j["bytes"] = *p.bytes;
        if (p.captured) j["captured"] = *p.captured;
        list.push_back(std::move(j));
    }
    return {{"id", id},     {"title", title},       {"photographer", photographer},
            {"date", date}, {"language", language}, {"photos", std::move(list)}};
}

// Reads the keys that json() writes, with the photos in the same order. A new field has to be
// added to both, or it is lost between writing and reading.
Manifest Manifest::fromJson(const nlohmann::json& j) {
    Manifest m;
    m.id = js::text(j, "id");
    m.title = js::text(j, "title");
    m.photographer = js::text(j, "photographer");
    m.date = js::text(j, "date");
    m.language = js::text(j, "language");
    for (const auto& p : js::array(j, "photos")) {
        Photo photo;
        photo.file = js::text(p, "file");
        photo.original = js::text(p, "original");
        photo.path = js::optionalText(p, "path");
        photo.bytes = js::optionalInteger(p, "bytes");
        photo.captured = js::optionalText(p, "captured");
        photo.width = js::integer(p, "width");
        photo.height = js::integer(p, "height");
        m.photos.push_back(std::move(photo));
    }
    return m;
}

std::vector<std::uint8_t> Manifest::data() const {
    JsonLayout layout;
    layout.escapeSlashes = true;
    const std::string text = writeJson(json(), layout);
    return {text.begin(), text.end()};
}

Manifest Manifest::read(std::span<const std::uint8_t> bytes) { return fromJson(js::parse(bytes)); }

// Each photo's file name is lowercased and loses its extension, but the argument is compared as
// given, so "img_1" finds "IMG_1.JPG" and "IMG_1" does not. When names differ only in case or
// extension, the first photo wins.
std::optional<Manifest::Photo> Manifest::photoNamed(std::string_view loweredStem) const {
    for (const auto& p : photos)
        if (stem(unicode::lowercased(p.file)) == loweredStem) return p;
    return std::nullopt;
}

// ---- page

std::string escapeHTML(std::string_view text) {
    // Apostrophes are left as they are, so an attribute holding the result must use double quotes,
    // as page() does. Working byte by byte does no harm to UTF-8, where these four characters do
    // not occur inside longer sequences.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::map<std::string, std::string> pageTexts(std::string_view language) {
    // Italian is the answer for any language but exactly "en", an empty one included.
    const bool english = language == "en";
    std::map<std::string, std::string> out;
    for (const auto& t : kTexts) out.emplace(t.key, english ? t.english : t.italian);
    return out;
}

std::optional<std::string> pageJSON(const nlohmann::json& value) {
    std::string text;
    try {
        JsonLayout layout = JsonLayout::compactSorted();
        layout.escapeSlashes = true;
        text = writeJson(value, layout);
    } catch (const std::exception&) { return std::nullopt; }
    // In JSON these characters occur only inside strings, where an escape means the same, so
    // parsing gives the original text back. Without this a title holding "</script>" would end the
    // element early; readPage() also relies on it to find the end of the manifest.
    replaceAll(text, "<", "\\u003c");
    replaceAll(text, ">", "\\u003e");
    replaceAll(text, "&", "\\u0026");
    return text;
}

std::string_view pageStyle() { return kGalleryStyle; }
std::string_view pageScript() { return kGalleryScript; }

const std::string& contentSecurityPolicy() {
    // Everything is refused but images from the page's own origin and the one style and one script
    // with these digests. A style attribute or an inline event handler added to the markup would
    // therefore be ignored by the browser. The texts are constants, so one build serves every
    // page.
    static const std::string policy = "default-src 'none'; img-src 'self'; style-src " + sha256Source(kGalleryStyle) +
                                      "; script-src " + sha256Source(kGalleryScript) +
                                      "; base-uri 'none'; form-action 'none'";
    return policy;
}

Page page(const Manifest& manifest) {
    // Reduced to one of two fixed words, so it can go into the html tag without escaping.
    const std::string lang = manifest.language == "en" ? "en" : "it";
    const auto texts = pageTexts(lang);
    // A key that is not in the table gives an empty text instead of failing.
    auto t = [&texts](const char* key) {
        auto it = texts.find(key);
        return escapeHTML(it == texts.end() ? std::string() : it->second);
    };
    const std::string title = escapeHTML(manifest.title);
    const std::string date = escapeHTML(manifest.date);
    Page result;
    auto embedded = pageJSON(manifest.json());
    // The page is still made when the manifest cannot be written as JSON; the flag tells the
    // caller that it holds only an empty object.
    if (!embedded) {
        result.manifestEmbedded = false;
        embedded = "{}";
    }
    nlohmann::json textsJson = nlohmann::json::object();
    for (const auto& [key, value] : texts) textsJson[key] = value;
    // Takes the unescaped texts: a browser does not decode HTML entities inside a script element,
    // so "&amp;" would be shown literally.
    const std::string textsEmbedded = pageJSON(textsJson).value_or("{}");

    std::string& h = result.text;
    // Only saves reallocations; the string still grows if the sum is too small.
    h.reserve(kGalleryStyle.size() + kGalleryScript.size() + embedded->size() + 6000);
    h += "<!doctype html>\n<html lang=\"" + lang + "\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Has to come before the style and script, since a policy in a meta element does not cover
    // what precedes it.
    h += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escapeHTML(contentSecurityPolicy()) + "\">\n";
    h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover\">\n";
    h += "<meta name=\"referrer\" content=\"no-referrer\">\n<meta name=\"generator\" content=\"Varnelt Selects\">\n";
    // Nothing may stand between the style tags and the text, not even a line break, or the digest
    // in the policy no longer matches and the style is dropped.
    h += "<title>" + title + "</title>\n<style>";
    h += kGalleryStyle;
    h += "</style>\n</head>\n<body>\n<header class=\"top\">\n<h1>" + title + "</h1>\n";
    h += "<p class=\"meta\"><span id=\"by\"></span><span id=\"bySep\" hidden=\"\"> · </span><time id=\"date\" "
         "datetime=\"" +
         date + "\">" + date + "</time></p>\n";
    h += "<p class=\"help\">" + t("help") + "</p>\n";
    h += "<div class=\"bar\">\n<p id=\"count\" class=\"count\" role=\"status\" aria-live=\"polite\"></p>\n";
    h += "<button id=\"filter\" type=\"button\" class=\"ghost\" aria-pressed=\"false\"></button>\n</div>\n</header>\n";
    h += "<main>\n<ul id=\"grid\" class=\"grid\"></ul>\n</main>\n<footer class=\"send\">\n";
    h += "<button id=\"copy\" type=\"button\">" + t("copy") + "</button>\n";
    h += "<button id=\"download\" type=\"button\" class=\"ghost\">" + t("download") + "</button>\n";
    h += "<a id=\"mail\" class=\"button ghost\" href=\"mailto:\">" + t("mail") + "</a>\n";
    h += "<p id=\"sendNote\" class=\"sendNote\" role=\"status\" aria-live=\"polite\"></p>\n";
    h += "<textarea id=\"reply\" class=\"reply\" rows=\"8\" readonly=\"\" hidden=\"\" aria-label=\"" + t("copy") +
         "\"></textarea>\n</footer>\n";
    h += "<div id=\"viewer\" class=\"viewer\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"viewerName\" "
         "hidden=\"\">\n";
    h += "<div class=\"viewerTop\">\n<p id=\"viewerName\" class=\"viewerName\"></p>\n"
         "<p id=\"viewerPos\" class=\"viewerPos\"></p>\n";
    h += "<button id=\"close\" type=\"button\" class=\"round\" aria-label=\"" + t("close") +
         "\">\u2715</button>\n</div>\n";
    h += "<div class=\"stage\">\n<button id=\"prev\" type=\"button\" class=\"round arrow\" aria-label=\"" + t("prev") +
         "\">\u2039</button>\n<img id=\"big\" alt=\"\">\n";
    h += "<button id=\"next\" type=\"button\" class=\"round arrow\" aria-label=\"" + t("next") +
         "\">\u203A</button>\n</div>\n";
    h += "<div class=\"viewerBottom\">\n<button id=\"bigHeart\" type=\"button\" class=\"heart big\" "
         "aria-pressed=\"false\">\u2661</button>\n";
    h += "<label class=\"noteBox\"><span>" + t("note") + "</span><textarea id=\"note\" rows=\"2\" placeholder=\"" +
         t("notePlaceholder") + "\"></textarea></label>\n</div>\n</div>\n";
    // The data blocks and all the elements above come before the script, which runs as soon as it
    // is parsed and so finds them in place. Their type makes them plain data that the browser does
    // not execute.
    h += std::string(kManifestOpen) + *embedded + "</script>\n";
    h += "<script type=\"application/json\" id=\"varnelt-strings\">" + textsEmbedded + "</script>\n";
    // As with the style, the script text must touch both tags to keep its digest.
    h += "<script>";
    h += kGalleryScript;
    h += "</script>\n</body>\n</html>\n";
    return result;
}

std::optional<Manifest> readPage(std::string_view pageText) {
    const auto open = pageText.find(kManifestOpen);
    if (open == std::string_view::npos) return std::nullopt;
    const auto start = open + kManifestOpen.size();
    // The first closing tag after the opening one ends the manifest, because pageJSON() leaves no
    // "<" within it.
    const auto end = pageText.find("</script>", start);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view json = pageText.substr(start, end - start);
    try {
        return Manifest::fromJson(nlohmann::json::parse(json));
    } catch (const nlohmann::json::exception&) { return std::nullopt; }
}

// ---- names and paths

std::string stem(std::string_view name) { return std::string(NameList::withoutExtension(name)); }

// The result starts with the root's own name. For /a/photos/trip/x.jpg with roots /a/photos and
// /a/photos/trip it is "trip/x.jpg", as the deepest root wins. A file under no root gives nothing.
std::optional<std::string> relativePath(const std::filesystem::path& file,
                                        const std::vector<std::filesystem::path>& roots) {
    auto standard = [](const std::filesystem::path& p) {
        // Works on the text alone: dots are resolved, symbolic links are not. Trailing slashes go,
        // so that a root given as "/a/b/" equals "/a/b" and still has a last name.
        std::string s = p.lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    const std::string filePath = standard(file);
    std::optional<std::string> best;
    for (const auto& root : roots) {
        const std::string r = standard(root);
        // The slash makes the match end at a folder boundary; without it the root /a/photos would
        // also claim /a/photos2/x.jpg.
        const std::string prefix = r + "/";
        if (filePath.compare(0, prefix.size(), prefix) != 0) continue;
        if (!best || r.size() > best->size()) best = r;
    }
    if (!best) return std::nullopt;
    const std::string name = std::filesystem::path(*best).filename().string();
    return name + "/" + filePath.substr(best->size() + 1);
}

std::optional<std::string> imagePath(std::string_view file, bool thumbnail) {
    // A name that is not bare gives no path, so the result stays directly inside one of the two
    // folders. Photo and thumbnail share the same file name.
    if (!ExchangePath::isBareName(file)) return std::nullopt;
    return std::string(thumbnail ? thumbnailsFolder : photosFolder) + "/" + std::string(file);
}

}  // namespace varnelt::ClientGallery
