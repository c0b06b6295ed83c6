/*
 * Sorts file names into kinds by extension, from a single table of rows. The extension map and the
 * extension sets are derived from that table, each on its first call, and then kept as
 * function-local statics. A lookup reduces its text to the last part, lower-cases it and searches
 * the map; the path variant first isolates the extension and then uses the same lookup. Changing a
 * row therefore changes the map and each set that covers its kind.
 */
#include "vocabulary/formati.hpp"

#include <array>
#include <utility>

#include "platform/enum_names.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/casa_comune.hpp"

namespace varnelt {

namespace {

using Formati::Tipo;

// The names stand in the declaration order of Tipo, so a new kind needs its name at the same place
// and a larger count here.
constexpr EnumNames<Tipo, 12> kTipoNames(std::array<std::string_view, 12>{"raw", "dng", "jpeg", "heif", "tiff", "psd",
                                                                          "altraImmagine", "xmp", "sviluppo", "video",
                                                                          "compagnoVideo", "audio"});

// One kind with its extensions; the pointers refer to string literals, which live as long as the
// program.
struct Row {
    Tipo tipo;
    std::vector<const char*> extensions;
};

// Extensions must be written in lower case and without the dot, since the lookup lower-cases its
// text and strips dots before comparing. Each extension appears once: in two rows it would land in
// the sets of both kinds, while the map would keep only the first.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {Tipo::raw, {"arw", "srf", "sr2", "cr2", "cr3", "crw", "nef", "nrw", "raf", "orf", "ori", "rw2", "pef", "srw",
                     "x3f", "3fr", "fff", "iiq", "mos", "mef", "mrw", "erf", "kdc", "dcr", "rwl", "gpr", "raw"}},
        {Tipo::dng, {"dng"}},
        {Tipo::jpeg, {"jpg", "jpeg", "jpe"}},
        {Tipo::heif, {"hif", "heic", "heif"}},
        {Tipo::tiff, {"tif", "tiff"}},
        {Tipo::psd, {"psd", "psb"}},
        {Tipo::altraImmagine, {"png", "webp", "avif", "gif", "jxl", "insp"}},
        {Tipo::xmp, {"xmp"}},
        {Tipo::sviluppo, {"pp3", "dop", "cos", "on1", "arp", "acr", "aae"}},
        {Tipo::video, {"mp4", "mov", "mxf", "m4v", "avi", "mts", "m2ts", "insv", "360", "braw", "r3d", "crm", "mkv"}},
        {Tipo::compagnoVideo, {"xml", "thm", "lrf", "lrv", "srt", "bim"}},
        {Tipo::audio, {"wav", "bwf"}},
    };
    return table;
}

// Takes or leaves whole rows, so a set holds either all the extensions of a kind or none. The
// filter is a plain function pointer, which means the lambdas passed in cannot capture anything.
Formati::ExtensionSet extensionsWhere(bool (*keep)(Tipo)) {
    Formati::ExtensionSet set;
    for (const auto& row : rows())
        if (keep(row.tipo))
            for (const char* extension : row.extensions) set.insert(extension);
    return set;
}

}  // namespace

// Written out by hand, so a new kind must be added here as well as to the enum, the names and the
// rows.
const std::vector<Tipo>& Formati::allTipi() {
    static const std::vector<Tipo> all = {
        Tipo::raw,           Tipo::dng, Tipo::jpeg,     Tipo::heif,  Tipo::tiff,          Tipo::psd,
        Tipo::altraImmagine, Tipo::xmp, Tipo::sviluppo, Tipo::video, Tipo::compagnoVideo, Tipo::audio,
    };
    return all;
}

std::string_view Formati::toText(Tipo tipo) { return kTipoNames.text(tipo); }

std::optional<Tipo> Formati::tipoFromText(std::string_view text) { return kTipoNames.fromText(text); }

bool Formati::multimediale(Tipo tipo) {
    // There is no default branch, which lets a compiler warn when a new kind is not handled. The
    // return after the switch covers values outside the enum.
    switch (tipo) {
    case Tipo::raw:
    case Tipo::dng:
    case Tipo::jpeg:
    case Tipo::heif:
    case Tipo::tiff:
    case Tipo::psd:
    case Tipo::altraImmagine:
    case Tipo::video: return true;
    case Tipo::xmp:
    case Tipo::sviluppo:
    case Tipo::compagnoVideo:
    case Tipo::audio: return false;
    }
    return false;
}

const std::unordered_map<std::string, Tipo>& Formati::tipoPerEstensione() {
    static const std::unordered_map<std::string, Tipo> map = [] {
        std::unordered_map<std::string, Tipo> m;
        // emplace does not overwrite, so the order of the rows would decide between repeated
        // extensions.
        for (const auto& row : rows())
            for (const char* extension : row.extensions) m.emplace(extension, row.tipo);
        return m;
    }();
    return map;
}

// Covers the raw kind alone: "dng" is a kind of its own and is not in this set.
const Formati::ExtensionSet& Formati::estensioniRaw() {
    static const ExtensionSet set = extensionsWhere([](Tipo t) { return t == Tipo::raw; });
    return set;
}
const Formati::ExtensionSet& Formati::estensioniHeif() {
    static const ExtensionSet set = extensionsWhere([](Tipo t) { return t == Tipo::heif; });
    return set;
}
const Formati::ExtensionSet& Formati::estensioniSviluppo() {
    static const ExtensionSet set = extensionsWhere([](Tipo t) { return t == Tipo::sviluppo; });
    return set;
}
const Formati::ExtensionSet& Formati::estensioniVideo() {
    static const ExtensionSet set = extensionsWhere([](Tipo t) { return t == Tipo::video; });
    return set;
}
const Formati::ExtensionSet& Formati::estensioniCompagniVideo() {
    static const ExtensionSet set = extensionsWhere([](Tipo t) { return t == Tipo::compagnoVideo; });
    return set;
}
const Formati::ExtensionSet& Formati::tutteLeEstensioni() {
    static const ExtensionSet set = extensionsWhere([](Tipo) { return true; });
    return set;
}
const Formati::ExtensionSet& Formati::estensioniAccompagnatrici() {
    static const ExtensionSet set = extensionsWhere([](Tipo t) { return t == Tipo::sviluppo || t == Tipo::xmp; });
    return set;
}
// With the present rows this gives 57 of the 73 extensions; the other 16 belong to xmp, sviluppo,
// compagnoVideo and audio.
const Formati::ExtensionSet& Formati::estensioniMedia() {
    static const ExtensionSet set = extensionsWhere([](Tipo t) { return multimediale(t); });
    return set;
}

std::optional<Tipo> Formati::tipo(std::string_view text) {
    std::string_view last;
    std::size_t start = 0;
    // Walks the dot-separated parts and remembers the last one that is not empty. "IMG_0001.CR3"
    // yields "IMG_0001" and then "CR3"; in "a.cr3." the empty part after the final dot is passed
    // over and "cr3" stays. The bound includes text.size() because a final dot puts start exactly
    // there.
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        if (end > start) last = text.substr(start, end - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    const auto& map = tipoPerEstensione();
    // Empty text, or text made of dots alone, leaves last empty, and no row holds an empty
    // extension, so the result is none.
    auto it = map.find(unicode::lowercased(last));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Only the extension goes to tipo(), because tipo() looks up text without a dot whole and would
// call a file named just "CR3" raw.
std::optional<Tipo> Formati::tipoDelPercorso(std::string_view path) {
    std::string extension = pathExtension(std::filesystem::path(std::string(path)));
    if (extension.empty()) return std::nullopt;
    return tipo(extension);
}

}  // namespace varnelt
