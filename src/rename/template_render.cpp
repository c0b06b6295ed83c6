/*
 * Turns a template into finished text, and does this for each text of a rename operation that may
 * hold one. renderOperation copies the operation and sends its text through render, or through
 * renderTransformed with escapeTemplate for a regular-expression replacement. renderTransformed
 * parses the template, looks up its variables in the context and joins the pieces from left to
 * right. renderedTexts and renderOperation name the same fields and have to stay in step, since
 * rendersVariables answers from the first for the second.
 */
#include "rename/template_render.hpp"

#include <algorithm>

#include "platform/unicode.hpp"
#include "rename/characters.hpp"
#include "rename/name_format.hpp"
#include "rename/template.hpp"

namespace varnelt::RenameEngine {

namespace {

using Op = RenameOperation;

// Compares the whole character, so a hyphen carrying a combining mark is no separator and is not
// tidied away.
bool isSeparator(std::string_view character) {
    return character == "_" || character == "-" || character == " " || character == ".";
}

std::string_view firstCharacter(std::string_view text) {
    if (text.empty()) return {};
    return RenameText::Characters(text).at(0);
}

// An empty text gives an empty view, which isSeparator answers with false; the last check in
// renderTransformed needs that when nothing was written.
std::string_view lastCharacter(std::string_view text) {
    if (text.empty()) return {};
    const RenameText::Characters c(text);
    return c.at(c.count() - 1);
}

std::string identity(std::string_view text) { return std::string(text); }

bool hasBraces(std::string_view text) { return text.find_first_of("{}") != std::string_view::npos; }

}  // namespace

std::string renderTransformed(std::string_view templateText, std::vector<OperationIssue>& issues,
                              const VariableContext& context, std::string_view fallback,
                              const std::function<std::string(std::string_view)>& transform) {
    if (!hasBraces(templateText)) return std::string(templateText);  // literal text only
    const Template parsed = Template::parse(templateText);
    if (!parsed.isValid) {
        issues.push_back(OperationIssue::invalidTemplate());
        return std::string(templateText);
    }
    std::string result;
    // Set while a missing value waits for its neighbour. With city missing, "A_{city}_B" has "A_"
    // written when "_B" arrives, so the second "_" goes and "A_B" is left; "A{city}_B" keeps its
    // one separator.
    bool pending = false;
    const auto join = [&](std::string piece) {
        // An empty piece leaves the flag set, so the next piece with text settles it.
        if (pending && !piece.empty()) {
            const std::string_view first = firstCharacter(piece);
            if (isSeparator(first) && (result.empty() || isSeparator(lastCharacter(result))))
                piece.erase(0, first.size());
            pending = false;
        }
        result += piece;
    };
    for (const auto& part : parsed.parts) {
        if (part.kind == TemplatePart::Case::text) {
            join(part.text);
        } else if (NameFormat::isTextName(part.text)) {
            join(transform(unicode::trimWhiteSpace(part.format.value_or(""))));
        } else if (const auto variable = TemplateVariable::named(part.text)) {
            VariableValue value = variable->value(part.format, context);
            switch (value.kind) {
            case VariableValue::Case::value: join(transform(value.text)); break;
            case VariableValue::Case::invalidFormat:
                // The text is still used. The issue carries the variable's main name, so the alias
                // "citta" is reported as "city".
                issues.push_back(OperationIssue::invalidFormat(std::string(variable->text())));
                join(transform(value.text));
                break;
            case VariableValue::Case::missing:
                issues.push_back(OperationIssue::missingVariable(std::string(variable->text())));
                if (!fallback.empty()) join(transform(fallback));
                else pending = true;
                break;
            }
        } else {
            // Written back with its braces, and with the colon even when the format is empty:
            // {foo:} stays {foo:}.
            issues.push_back(OperationIssue::unknownVariable(part.text));
            join("{" + part.text + (part.format ? ":" + *part.format : "") + "}");
        }
    }
    // A missing value at the end had no later piece to settle it: "A_{city}" ends as "A".
    if (pending && isSeparator(lastCharacter(result))) result.erase(result.size() - lastCharacter(result).size());
    return result;
}

std::string render(std::string_view templateText, std::vector<OperationIssue>& issues, const VariableContext& context,
                   std::string_view fallback) {
    return renderTransformed(templateText, issues, context, fallback, identity);
}

std::string escapeTemplate(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

// The views point into the operation's own strings, so they hold only while it lives unchanged.
std::vector<std::string_view> renderedTexts(const RenameOperation& operation) {
    if (const auto* o = operation.as<Op::Insert>()) return {o->text};
    if (const auto* o = operation.as<Op::Replace>()) return {o->with};
    if (const auto* o = operation.as<Op::ReplaceBlock>()) return {o->with};
    if (const auto* o = operation.as<Op::ReplaceBefore>()) return {o->with};
    if (const auto* o = operation.as<Op::ReplaceAfter>()) return {o->with};
    if (const auto* o = operation.as<Op::ReplaceRegex>()) return {o->replacementTemplate};
    return {};
}

bool rendersVariables(const RenameOperation& operation) {
    const auto texts = renderedTexts(operation);
    return std::any_of(texts.begin(), texts.end(), hasBraces);
}

RenameOperation renderOperation(const RenameOperation& operation, std::vector<OperationIssue>& issues,
                                const VariableContext& context, std::string_view fallback) {
    RenameOperation out = operation;
    const auto plain = [&](std::string& text) { text = render(text, issues, context, fallback); };
    std::visit(
        [&](auto& o) {
            using T = std::decay_t<decltype(o)>;
            // Other kinds of operation pass through unchanged. In a regex template the values are
            // escaped, so a value "$1" stays those two characters, while a "$1" written in the
            // template keeps its meaning.
            if constexpr (std::is_same_v<T, Op::Insert>) plain(o.text);
            else if constexpr (std::is_same_v<T, Op::Replace> || std::is_same_v<T, Op::ReplaceBlock> ||
                               std::is_same_v<T, Op::ReplaceBefore> || std::is_same_v<T, Op::ReplaceAfter>)
                plain(o.with);
            else if constexpr (std::is_same_v<T, Op::ReplaceRegex>)
                o.replacementTemplate =
                    renderTransformed(o.replacementTemplate, issues, context, fallback, escapeTemplate);
        },
        out.payload);
    return out;
}

}  // namespace varnelt::RenameEngine
