#include "credit/credit_template_io.hpp"

#include <chrono>

#include "credit/credit_planner.hpp"
#include "platform/unicode.hpp"
#include "platform/uuid.hpp"
#include "sidecar/iptc_patch.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "vocabulary/iptc_codes.hpp"

namespace varnelt::CreditTemplateIO {

namespace {

constexpr std::string_view kDescriptionStart = "<rdf:Description";

// UTF-8 first; UTF-16 by its byte-order mark, else in the byte order that yields an XMP
// description. A text with NUL bytes is no UTF-8 template: it is UTF-16 of ASCII.
std::optional<std::string> decode(std::string_view bytes) {
    if (unicode::isValidUTF8(bytes) && bytes.find('\0') == std::string_view::npos) return std::string(bytes);
    if (bytes.starts_with("\xFE\xFF")) return unicode::fromUTF16(bytes.substr(2), true);
    if (bytes.starts_with("\xFF\xFE")) return unicode::fromUTF16(bytes.substr(2), false);
    for (const bool bigEndian : {true, false}) {
        auto text = unicode::fromUTF16(bytes, bigEndian);
        if (text && text->find(kDescriptionStart) != std::string::npos) return text;
    }
    return std::nullopt;
}

// Codes whose value needs a real photo; only the date and year are filled from the sample date.
bool needsPhoto(std::string_view value) {
    for (const auto code : IPTCCodes::codes(value)) {
        using C = IPTCCodes::Code;
        if (code == C::time || code == C::camera || code == C::fileName || code == C::number || code == C::total)
            return true;
    }
    return false;
}

}  // namespace

std::optional<IPTCFields> readTemplate(std::string_view bytes) {
    const auto text = decode(bytes);
    if (!text || text->find(kDescriptionStart) == std::string::npos) return std::nullopt;
    auto fields = SidecarIPTC::read(*text);
    if (fields.isEmpty()) return std::nullopt;
    return fields;
}

CreditProject makeProject(std::string name, const IPTCFields& fields) {
    CreditProject project;
    project.id = randomUUID();
    project.name = std::move(name);
    // Whole seconds: the library file keeps no more, and a saved project must read back equal.
    project.created = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    for (const auto& [field, value] : fields.filledValues()) project.overrides.setRule({value, std::nullopt}, field);
    project.overrides.keywords = fields.cleanedKeywords();
    return project;
}

IPTCFields sampleFields(const CreditResolved& resolved, Instant date) {
    CreditPlanner::Photo photo;
    photo.date = date;
    photo.timeZone = TimeZone::current();
    const auto context = CreditPlanner::context(resolved, photo, ", ");

    IPTCFields sample;
    for (const auto& [field, rule] : resolved.rules) {
        if (rule.mode == WriteMode::clear) continue;
        if (CreditCodeList::usesCodeTokens(rule.value) || needsPhoto(rule.value)) continue;
        const auto expanded = IPTCCodes::expand(resolved.codes.expandReferences(rule.value), context);
        const auto value = unicode::trimWhiteSpaceAndNewlines(expanded);
        if (!value.empty() && value.find('{') == std::string_view::npos) sample.setValue(field, std::string(value));
    }
    if (!sample.value(IPTCField::copyright).empty() && sample.value(IPTCField::copyrightStatus).empty())
        sample.setValue(IPTCField::copyrightStatus, "True");
    for (const auto& keyword : resolved.keywords)
        if (keyword.find('{') == std::string::npos) sample.keywords.push_back(keyword);
    return sample;
}

std::optional<std::string> templateXMP(const CreditResolved& resolved, Instant date) {
    return SidecarIPTC::apply(IPTCPatch(sampleFields(resolved, date)), date, std::nullopt);
}

std::string cameraText(std::string_view text, std::size_t maxLength) {
    std::string withSign;
    for (std::size_t at = 0; at < text.size();) {
        const auto start = at;
        if (unicode::decodeOne(text, at) == U'\u00A9') withSign += "(C)";
        else withSign.append(text.substr(start, at - start));
    }
    // Accents go with the combining marks; full-width forms are compatibility forms that
    // canonical decomposition keeps, so they are mapped on their own.
    const auto folded = unicode::fold(withSign, /*caseInsensitive=*/false, /*diacriticInsensitive=*/true);
    std::string plain;
    for (std::size_t at = 0; at < folded.size() && plain.size() < maxLength;) {
        char32_t c = unicode::decodeOne(folded, at);
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
        else if (c == 0x3000) c = U' ';
        else if (c == U'\u2013' || c == U'\u2014') c = U'-';
        else if (c == U'\u2019') c = U'\'';
        if (c >= 0x20 && c <= 0x7E) plain += static_cast<char>(c);
    }
    const auto begin = plain.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    return plain.substr(begin, plain.find_last_not_of(' ') - begin + 1);
}

}  // namespace varnelt::CreditTemplateIO
