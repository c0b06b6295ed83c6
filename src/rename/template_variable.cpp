/*
 * Turns a variable's name and format into text fit for a file name. TemplateVariable::named
 * resolves what the user wrote to one of the fixed variables; value then splits off an override in
 * the format, has plainValue read the subject, the current name or the metadata, and decides
 * between that and the written value. What value returns has gone through TemplateValues::cleaned
 * or is missing, so a result that cleans to nothing counts as missing too.
 */
#include "rename/template_variable.hpp"

#include <utility>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"

namespace varnelt {

namespace {

using TV = TemplateVariable;

// In the order of TemplateVariable::Value: text() uses the value as an index and fromText casts
// the index back, so a name out of place would change what both mean. plainValue also finds
// metadata keys by these names.
constexpr std::array<std::string_view, 35> kNames = {
    "name",  "original", "folder", "ext",   "body",     "resolution", "frame",   "created",  "modified",
    "date",  "make",     "model",  "lens",  "serial",   "iso",        "shutter", "aperture", "focal",
    "city",  "location", "author", "title", "headline", "duration",   "width",   "height",   "fps",
    "codec", "artist",   "album",  "track", "year",     "pages",      "subject", "bib",
};

struct Alias {
    std::string_view alias;
    TV::Value variable;
};

// Compared with a name already composed and lowercased, so an entry with a capital or a separate
// accent would never match.
constexpr std::array<Alias, 31> kAliases = {{
    {"nome", TV::name},          {"originale", TV::original},     {"cartella", TV::folder}, {"estensione", TV::ext},
    {"corpo", TV::body},         {"risoluzione", TV::resolution}, {"scatto", TV::frame},    {"numero", TV::frame},
    {"creazione", TV::created},  {"modifica", TV::modified},      {"data", TV::date},       {"marca", TV::make},
    {"modello", TV::model},      {"obiettivo", TV::lens},         {"seriale", TV::serial},  {"tempo", TV::shutter},
    {"diaframma", TV::aperture}, {"focale", TV::focal},           {"citta", TV::city},      {"citt\u00E0", TV::city},
    {"localita", TV::location},  {"localit\u00E0", TV::location}, {"autore", TV::author},   {"titolo", TV::title},
    {"durata", TV::duration},    {"artista", TV::artist},         {"traccia", TV::track},   {"anno", TV::year},
    {"pagine", TV::pages},       {"soggetto", TV::subject},       {"pettorale", TV::bib},
}};

// The last component of a folder path ("/photos/trip/" gives "trip").
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return path;
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// For variables that take no format: even an empty one, as in {name:}, marks the value invalid,
// yet the text is kept for use.
VariableValue textValue(std::string text, const std::optional<std::string>& format) {
    return format ? VariableValue::invalidFormat(std::move(text)) : VariableValue::value(std::move(text));
}

VariableValue plainValue(TV variable, const std::optional<std::string>& format, const VariableContext& context) {
    const RenameSubject& subject = context.subject;
    switch (variable) {
    case TV::name: return textValue(context.currentName.base, format);
    case TV::original: return textValue(subject.name().base, format);
    case TV::folder: return textValue(std::string(lastComponent(subject.folder())), format);
    case TV::ext: return textValue(context.currentName.ext, format);
    case TV::body: return subject.bodyTag ? textValue(*subject.bodyTag, format) : VariableValue::missing();
    case TV::resolution: {
        const auto integer = [&](MetadataKey key) -> const std::int64_t* {
            const auto it = subject.metadata.find(key);
            return it == subject.metadata.end() ? nullptr : std::get_if<std::int64_t>(&it->second.value);
        };
        const auto* w = integer(MetadataKey::width);
        const auto* h = integer(MetadataKey::height);
        if (!w || !h) return VariableValue::missing();
        return textValue(std::to_string(*w) + "x" + std::to_string(*h), format);
    }
    // Read from the subject's own name, so earlier rules that changed the current name do not
    // affect it.
    case TV::frame: return VariableFormat::frame(subject.name().base, format);
    default: break;
    }
    const auto key = metadataKeyFromText(variable.text());
    const auto it = key ? subject.metadata.find(*key) : subject.metadata.end();
    if (it == subject.metadata.end()) return VariableValue::missing();
    // Only date moves to the shooting day; other variables holding an instant keep it, as does
    // date when the context has no day.
    if (const auto* d = std::get_if<Instant>(&it->second.value); d && variable == TV::date && context.day)
        return VariableFormat::metadata(*key, MetadataValue::date(LongNight::placeOnDay(*d, *context.day)), format,
                                        context.calendar);
    return VariableFormat::metadata(*key, it->second, format, context.calendar);
}

}  // namespace

const std::array<TemplateVariable, 35>& TemplateVariable::allCases() {
    static const auto all = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<TemplateVariable, 35>{TemplateVariable(static_cast<Value>(I))...};
    }
    (std::make_index_sequence<35>{});
    return all;
}

std::optional<TemplateVariable> TemplateVariable::fromText(std::string_view text) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == text) return TemplateVariable(static_cast<Value>(i));
    return std::nullopt;
}

std::optional<TemplateVariable> TemplateVariable::named(std::string_view name) {
    // Composing and lowering come first so that one lookup serves many spellings: "DATA" becomes
    // "data", is none of the main names, and its alias leads to date.
    const std::string key = unicode::lowercased(unicode::nfc(name));
    if (auto exact = fromText(key)) return exact;
    for (const auto& a : kAliases)
        if (a.alias == key) return TemplateVariable(a.variable);
    return std::nullopt;
}

std::string_view TemplateVariable::text() const { return kNames[static_cast<std::size_t>(value_)]; }

VariableValue TemplateVariable::value(const std::optional<std::string>& format, const VariableContext& context) const {
    const auto override = format ? VariableOverride::parse(*format) : std::nullopt;
    if (!override) return TemplateValues::cleaned(plainValue(*this, format, context));
    VariableValue plain = TemplateValues::cleaned(plainValue(*this, override->format, context));
    const std::string given(unicode::trimWhiteSpace(override->value));
    // A blank override has no effect: {city:?=} gives the same as {city}.
    if (given.empty()) return plain;
    // Tested after cleaning, so a city of blanks alone also takes the written value. A value with
    // an invalid format is not missing and stays.
    if (override->onlyIfMissing && plain.kind != VariableValue::Case::missing) return plain;
    // An author format can be a style, which then shapes the written name too. For other variables
    // the format leaves the written value alone: {date:yyyy=spring} gives "spring".
    if (value_ == TV::author && override->format) {
        if (const auto style = VariableFormat::authorStyle(*override->format)) {
            auto author = VariableFormat::authorText(given, *style);
            return author ? TemplateValues::cleaned(VariableValue::value(std::move(*author)))
                          : VariableValue::missing();
        }
    }
    return TemplateValues::cleaned(VariableValue::value(given));
}

std::optional<VariableOverride> VariableOverride::parse(std::string_view formatText) {
    // The first "=" divides, so "a=b=c" has the format "a" and the value "b=c".
    const auto equals = formatText.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view before = formatText.substr(0, equals);
    VariableOverride out;
    if (!before.empty() && before.back() == '?') {
        before.remove_suffix(1);
        out.onlyIfMissing = true;
    }
    // Left unset when empty, since textValue would take an empty format for an invalid one.
    if (!before.empty()) out.format = std::string(before);
    out.value = std::string(formatText.substr(equals + 1));
    return out;
}

std::optional<std::string> VariableOverride::formatText() const {
    std::string v;
    for (char c : value)
        if (c != '{' && c != '}') v += c;
    // Without the flag an empty value overrides nothing, so the bare format is enough. The format
    // "yyyy" with the value "n{a}" and the flag set gives "yyyy?=na".
    if (v.empty() && !onlyIfMissing) return format;
    return format.value_or("") + (onlyIfMissing ? "?=" : "=") + v;
}

bool VariableOverride::operator==(const VariableOverride& other) const {
    if (format.has_value() != other.format.has_value() || onlyIfMissing != other.onlyIfMissing) return false;
    return (!format || RenameText::same(*format, *other.format)) && RenameText::same(value, other.value);
}

// Keeps the kind, so an invalid format is still reported after cleaning unless no text is left.
// "12:30" becomes "12-30".
VariableValue TemplateValues::cleaned(VariableValue value) {
    if (value.kind == VariableValue::Case::missing) return value;
    const std::string composed = unicode::nfc(value.text);
    std::string out;
    out.reserve(composed.size());
    std::size_t at = 0;
    while (at < composed.size()) {
        const auto byte = static_cast<unsigned char>(composed[at]);
        if (byte < 0x80) {
            // ASCII without decoding: most values are such text.
            ++at;
            if (byte == '/' || byte == ':') out += '-';
            else if (!unicode::isControl(byte)) out += static_cast<char>(byte);
            continue;
        }
        // The composed text is well formed: a kept character keeps its bytes.
        const std::size_t from = at;
        if (!unicode::isControl(unicode::decodeOne(composed, at))) out.append(composed, from, at - from);
    }
    // Trimming comes last, because dropping a control character can bring a blank to the edge.
    const std::string_view trimmed = unicode::trimWhiteSpace(out);
    value.text = trimmed.size() == out.size() ? std::move(out) : std::string(trimmed);
    if (value.text.empty()) return VariableValue::missing();
    return value;
}

}  // namespace varnelt

// Uses RenameText::hash because operator== compares with RenameText::same rather than byte by
// byte. An absent format adds a fixed number; a clash with a real format is harmless, as equality
// checks presence first.
std::size_t std::hash<varnelt::VariableOverride>::operator()(const varnelt::VariableOverride& o) const noexcept {
    std::size_t h = o.format ? varnelt::RenameText::hash(*o.format) : 0x5a;
    h = varnelt::hashCombine(h, varnelt::RenameText::hash(o.value));
    return varnelt::hashCombine(h, o.onlyIfMissing ? 1 : 0);
}
