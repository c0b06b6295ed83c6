/*
 * Splits file names into base and extension and maps extensions to file kinds. FileName::parse
 * normalizes the name, cuts it at the last dot, and cuts once more when a sidecar extension
 * follows a media extension. FileKind::of looks up the last extension in a table built on first
 * use, and the text and JSON forms of a kind share one list of names. Equality and hashing of
 * FileName both go through RenameText, so canonically equivalent names meet in one hash bucket.
 */
#include "rename/file_name.hpp"

#include <filesystem>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "platform/path_text.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"
#include "vocabulary/formati.hpp"

namespace varnelt {

namespace {

// Same order as FileKind::Value: text() indexes with the value and fromText casts the index back.
constexpr std::array<std::string_view, 7> kKindNames = {"raw", "image", "video", "audio", "pdf", "sidecar", "other"};

// Extension (lower case) -> kind, from the format catalogue plus the fixed audio and PDF sets.
const std::unordered_map<std::string, FileKind>& kindTable() {
    // Built once, on the first call; initialization of a local static is thread-safe, so no lock
    // is needed.
    static const auto table = [] {
        std::unordered_map<std::string, FileKind> t;
        for (const auto& [extension, tipo] : Formati::tipoPerEstensione()) {
            switch (tipo) {
            case Formati::Tipo::raw:
            case Formati::Tipo::dng: t.emplace(extension, FileKind::raw); break;
            case Formati::Tipo::jpeg:
            case Formati::Tipo::heif:
            case Formati::Tipo::tiff:
            case Formati::Tipo::psd:
            case Formati::Tipo::altraImmagine: t.emplace(extension, FileKind::image); break;
            case Formati::Tipo::video: t.emplace(extension, FileKind::video); break;
            case Formati::Tipo::xmp:
            case Formati::Tipo::sviluppo:
            case Formati::Tipo::compagnoVideo: t.emplace(extension, FileKind::sidecar); break;
            // Leaving these out means a catalogue audio extension absent from the fixed set is
            // reported as other.
            case Formati::Tipo::audio: break;  // the fixed set below stands for audio
            }
        }
        // insert_or_assign lets the fixed sets override a kind the catalogue gave the same
        // extension; emplace would keep the earlier entry.
        for (const char* extension : {"mp3", "wav", "bwf", "aif", "aiff", "m4a", "flac", "aac", "ogg"})
            t.insert_or_assign(extension, FileKind::audio);
        t.insert_or_assign("pdf", FileKind::pdf);
        return t;
    }();
    return table;
}

}  // namespace

std::string FileName::fullName() const { return ext.empty() ? base : base + "." + ext; }

std::optional<std::pair<std::string_view, std::string_view>> FileName::splitAtLastDot(std::string_view text) {
    const RenameText::Characters characters(text);
    const std::size_t count = characters.count();
    std::size_t dot = std::string_view::npos;
    // The decrement inside the condition lets the unsigned index reach 0 without wrapping, and
    // makes an empty text skip the loop.
    for (std::size_t i = count; i-- > 0;) {
        // Compares whole characters, so a dot carrying a combining mark is part of the name and
        // not a separator.
        if (characters.at(i) == ".") {
            dot = i;
            break;
        }
    }
    // "name", ".profile" and "name." are therefore not split; neither side of a split is ever
    // empty.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == count) return std::nullopt;
    return std::make_pair(characters.slice(0, dot), characters.slice(dot + 1, count));
}

FileName FileName::parse(std::string_view name) {
    if (!isStorableAsText(std::filesystem::path(name))) {
        // Normalizing would turn the stray bytes into U+FFFD: keep them, split at the last dot.
        const auto dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), ""};
        return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
    }
    const std::string s = unicode::nfc(name);
    // The split returns views into s, so s has to live until the pieces are copied into the
    // result.
    const auto split = splitAtLastDot(s);
    if (!split) return {s, ""};
    const auto [b, e] = *split;
    // For "A.B.CR2.xmp" the first split gives "A.B.CR2" and "xmp", the second "A.B" and "CR2", and
    // the result is "A.B" with "CR2.xmp". When the inner piece is missing or no media extension,
    // the first split stands.
    if (Formati::estensioniAccompagnatrici().contains(unicode::lowercased(e))) {
        if (const auto inner = splitAtLastDot(b);
            inner && Formati::estensioniMedia().contains(unicode::lowercased(inner->second)))
            return {std::string(inner->first), std::string(inner->second) + "." + std::string(e)};
    }
    return {std::string(b), std::string(e)};
}

FileName FileName::composed(std::string_view base, std::string_view ext) {
    return {unicode::nfc(base), unicode::nfc(ext)};
}

bool FileName::operator==(const FileName& other) const {
    // Case is not folded here: "CR2" and "cr2" are different extensions, though FileKind::of gives
    // them the same kind.
    return RenameText::same(base, other.base) && RenameText::same(ext, other.ext);
}

const std::array<FileKind, 7>& FileKind::allCases() {
    static constexpr std::array<FileKind, 7> all = {raw, image, video, audio, pdf, sidecar, other};
    return all;
}

// "IMG_1.CR2.." loses its trailing dots and is looked up as "cr2". A text without a dot is looked
// up whole, so a bare extension works too, and a compound "CR2.xmp" is judged by "xmp".
FileKind FileKind::of(std::string_view text) {
    // The last non-empty piece between dots.
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (const auto dot = text.rfind('.'); dot != std::string_view::npos) text.remove_prefix(dot + 1);
    const auto& table = kindTable();
    const auto it = table.find(unicode::lowercased(text));
    return it == table.end() ? FileKind(FileKind::other) : it->second;
}

std::optional<FileKind> FileKind::fromText(std::string_view text) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == text) return static_cast<Value>(i);
    return std::nullopt;
}

std::string_view FileKind::text() const { return kKindNames[static_cast<std::size_t>(value_)]; }

std::string_view toText(FileKind kind) { return kind.text(); }

void to_json(nlohmann::json& j, FileKind kind) { j = std::string(kind.text()); }

void from_json(const nlohmann::json& j, FileKind& kind) {
    // The type is checked first because get_ref throws an error of its own on a value that is not
    // a string.
    const auto found = j.is_string() ? FileKind::fromText(j.get_ref<const std::string&>()) : std::nullopt;
    if (!found) throw nlohmann::json::type_error::create(302, "a file kind must be one of its case names", &j);
    kind = *found;
}

}  // namespace varnelt

std::size_t std::hash<varnelt::FileName>::operator()(const varnelt::FileName& name) const noexcept {
    return varnelt::hashCombine(varnelt::RenameText::hash(name.base), varnelt::RenameText::hash(name.ext));
}
