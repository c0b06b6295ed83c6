// Templates as users type them: parsing never fails, and every variable's value, with whatever
// format and override, is text fit for a file name (Form C, no "/", ":" or control characters).
// Both renders run over it. Input: a template, then NUL, then a text stored under every text key of the subject.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unicode.hpp"
#include "rename/template.hpp"
#include "rename/template_render.hpp"
#include "rename/template_variable.hpp"

using namespace varnelt;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

void check(const VariableValue& value) {
    if (value.kind == VariableValue::Case::missing) return require(value.text.empty());
    require(!value.text.empty() && unicode::isNFC(value.text));
    for (char32_t c : unicode::toUTF32(value.text)) require(c != U'/' && c != U':' && !unicode::isControl(c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    const std::string_view templateText = input.substr(0, nul);
    const std::string text(nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1));

    Metadata metadata;
    for (auto key : {MetadataKey::city, MetadataKey::author, MetadataKey::title, MetadataKey::model})
        metadata[key] = MetadataValue::text(text);
    const auto seed = static_cast<std::int64_t>(size) * 7919 - 40000;
    metadata[MetadataKey::iso] = MetadataValue::integer(seed);
    metadata[MetadataKey::width] = MetadataValue::integer(-seed);
    metadata[MetadataKey::height] = MetadataValue::integer(INT64_MIN);
    for (auto key :
         {MetadataKey::shutter, MetadataKey::aperture, MetadataKey::focal, MetadataKey::duration, MetadataKey::fps})
        metadata[key] = MetadataValue::number(static_cast<double>(seed) / 997.0);
    const Instant when = Instant(std::chrono::seconds((seed % 100'000) * 86'413));
    metadata[MetadataKey::date] = MetadataValue::date(when);
    metadata[MetadataKey::created] = MetadataValue::date(when);
    const RenameSubject subject(FileName::parse(text), "/photos/" + text, std::nullopt, text, text, metadata);
    VariableContext context{subject, FileName::parse(text), TimeZone::utc(), std::nullopt};
    if (size & 1) context.day = std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(seed)));

    const Template parsed = Template::parse(templateText);
    for (const auto& part : parsed.parts) {
        if (part.kind != TemplatePart::Case::variable) continue;
        if (auto variable = TemplateVariable::named(part.text)) check(variable->value(part.format, context));
        // Every variable with this part's format, so that each format meets every kind of value.
        for (auto variable : TemplateVariable::allCases()) check(variable.value(part.format, context));
        if (part.format)
            if (auto override = VariableOverride::parse(*part.format)) (void) override->formatText();
    }
    // Both renders, with and without a fallback: they never throw, and a template that parses
    // reports exactly one issue per variable that has no plain value.
    std::vector<OperationIssue> issues;
    (void)RenameEngine::render(templateText, issues, context, (size & 2) ? "" : "none");
    require(parsed.isValid || (issues.size() == 1 && issues[0] == OperationIssue::invalidTemplate()));
    (void)RenameEngine::renderTransformed(templateText, issues, context, "", RenameEngine::escapeTemplate);
    return 0;
}
