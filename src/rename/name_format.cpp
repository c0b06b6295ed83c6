/*
 * Renders a name template in a first pass that fills in the counter and leaves a template for the
 * next pass. Numbering parses the template once into the texts around the counter placeholders,
 * with one counter between two neighbouring texts; rendering then just alternates the two. The
 * one-off methods of NameFormat build a Numbering per call, so a batch does better to keep one.
 * The rest compares, hashes and stores the format as JSON.
 */
#include "rename/name_format.hpp"

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"
#include "rename/case_fields.hpp"
#include "rename/characters.hpp"
#include "rename/template.hpp"
#include "rename/template_variable.hpp"

namespace varnelt {

namespace {

std::string foldedName(std::string_view name) { return unicode::lowercased(unicode::nfc(name)); }

// Literal text that reads as the same text in the next pass.
std::string escapedBraces(std::string_view text) {
    // Doubling keeps a brace literal when the result is parsed again: a{b becomes a{{b.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '{' || c == '}') out += c;
    }
    return out;
}

bool isDateVariable(std::string_view name) {
    const auto variable = TemplateVariable::named(name);
    return variable && (*variable == TemplateVariable::created || *variable == TemplateVariable::modified ||
                        *variable == TemplateVariable::date);
}

}  // namespace

bool NameFormat::isCounterName(std::string_view name) {
    const std::string folded = foldedName(name);
    return folded == "counter" || folded == "contatore";
}

bool NameFormat::isTextName(std::string_view name) {
    const std::string folded = foldedName(name);
    return folded == "text" || folded == "testo";
}

std::string NameFormat::withHundredths(std::string_view dateFormat) {
    std::string out(dateFormat);
    // An S anywhere counts as hundredths already present; a format with a lone s, such as H.m.s,
    // has no "ss" to follow and comes back as it is.
    if (out.find('S') != std::string::npos) return out;
    const auto last = out.rfind("ss");
    if (last != std::string::npos) out.insert(last + 2, "SS");
    return out;
}

bool NameFormat::usesCounter() const { return Numbering(*this).usesCounter(); }

std::string NameFormat::renderWithNumber(std::optional<std::int64_t> number) const {
    return Numbering(*this).text(number);
}

std::string NameFormat::renderWithCounterText(std::string_view text) const {
    return Numbering(*this).withCounterText(text);
}

// Starts with one empty piece, so pieces_.back() exists from the start and pieces_ stays one
// longer than counters_, which text relies on when it reads pieces_[k + 1].
NameFormat::Numbering::Numbering(const NameFormat& format) : pieces_(1) {
    const Template parsed = Template::parse(format.templateText);
    // Runs before the validity check, so an invalid template still reports its counter although it
    // stores none and renders as its own raw text.
    for (const auto& part : parsed.parts)
        if (part.kind == TemplatePart::Case::variable && isCounterName(part.text)) usesCounter_ = true;
    if (!parsed.isValid) {
        pieces_.back() = format.templateText;
        return;
    }
    for (const auto& part : parsed.parts) {
        std::string& out = pieces_.back();
        if (part.kind == TemplatePart::Case::text) {
            out += escapedBraces(part.text);
        } else if (isCounterName(part.text)) {
            // Works on a copy, so {counter:4} sets 4 for this placeholder alone; an unreadable or
            // negative number keeps the format's own padding.
            Counter padded = format.counter;
            if (part.format)
                if (const auto n = VariableFormat::readInteger(*part.format); n && *n >= 0) padded.padding = *n;
            counters_.push_back(std::move(padded));
            pieces_.emplace_back();
        } else {
            // Other placeholders are written back for the next pass; with hundredths on,
            // {date:HHmmss} leaves as {date:HHmmssSS}.
            out.append("{").append(part.text);
            if (part.format)
                out.append(":").append(format.hundredths && isDateVariable(part.text) ? withHundredths(*part.format)
                                                                                      : *part.format);
            out.append("}");
        }
    }
}

std::string NameFormat::Numbering::text(std::optional<std::int64_t> number) const {
    std::string out = pieces_.front();
    for (std::size_t k = 0; k < counters_.size(); ++k) {
        // Without a number the placeholder vanishes: {date}_{counter} gives {date}_.
        if (number) out += counters_[k].text(*number);
        out += pieces_[k + 1];
    }
    return out;
}

std::string NameFormat::Numbering::withCounterText(std::string_view counterText) const {
    std::string out = pieces_.front();
    for (std::size_t k = 1; k < pieces_.size(); ++k) out.append(counterText).append(pieces_[k]);
    return out;
}

bool NameFormat::operator==(const NameFormat& other) const {
    return RenameText::same(templateText, other.templateText) && counter == other.counter &&
           longNight == other.longNight && hundredths == other.hundredths;
}

void to_json(nlohmann::json& j, const NameFormat& format) {
    j = {{"template", format.templateText},
         {"counter", format.counter},
         {"longNight", format.longNight},
         {"hundredths", format.hundredths}};
}

void from_json(const nlohmann::json& j, NameFormat& format) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a name format must be an object", &j);
    // Filled apart and moved in at the end, so a throw on a bad value leaves the caller's format
    // untouched.
    NameFormat read;
    CaseFields::readValue(j, "template", read.templateText);
    CaseFields::readValue(j, "counter", read.counter);
    if (j.contains("longNight")) CaseFields::readValue(j, "longNight", read.longNight);
    if (j.contains("hundredths")) CaseFields::readValue(j, "hundredths", read.hundredths);
    format = std::move(read);
}

}  // namespace varnelt

std::size_t std::hash<varnelt::NameFormat>::operator()(const varnelt::NameFormat& f) const noexcept {
    using varnelt::hashCombine;
    // Pairs with RenameText::same in operator==, so that equal templates land on equal hashes.
    std::size_t h = varnelt::RenameText::hash(f.templateText);
    h = hashCombine(h, std::hash<varnelt::Counter>{}(f.counter));
    h = hashCombine(h, std::hash<varnelt::LongNight>{}(f.longNight));
    return hashCombine(h, f.hundredths ? 1 : 0);
}
