/*
 * Splits template text into literal parts and variables written {name} or {name:format}, and
 * compares and hashes the result. ASCII text without CR is parsed by bytes and other text by
 * characters; both paths have to follow the same brace rules, so a change to one belongs in the
 * other. Literal text gathers in a buffer that is flushed before each variable and at the end, so
 * literal parts are never empty or adjacent.
 */
#include "rename/template.hpp"

#include <algorithm>
#include <utility>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"

namespace varnelt {

bool TemplatePart::operator==(const TemplatePart& other) const {
    if (kind != other.kind || !RenameText::same(text, other.text)) return false;
    // An absent format and an empty one differ: "{a}" is not equal to "{a:}".
    if (format.has_value() != other.format.has_value()) return false;
    return !format || RenameText::same(*format, *other.format);
}

namespace {

// The parse of ASCII text without CR, where every byte is a character: literal runs are copied
// whole instead of character by character.
Template parseBytes(std::string_view text) {
    Template out;
    std::string literal;
    const auto flush = [&] {
        // The exchange hands the text over and leaves the buffer empty for the next run.
        if (!literal.empty()) out.parts.push_back(TemplatePart::literal(std::exchange(literal, {})));
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto brace = text.find_first_of("{}", i);
        if (brace == std::string_view::npos) {
            literal += text.substr(i);
            break;
        }
        literal += text.substr(i, brace - i);
        i = brace;
        const char c = text[i];
        // A doubled brace stands for one literal brace, so "{{a}}" gives the text "{a}". Pairs are
        // taken from the left: "}}}" gives "}" for the pair and "}" for the one left over.
        const bool doubled = i + 1 < text.size() && text[i + 1] == c;
        if (c == '{' && !doubled) {
            // The first closing brace ends the variable and braces inside are not examined, so
            // "{a{b}" names the variable "a{b".
            const auto close = text.find('}', i + 1);
            if (close == std::string_view::npos) {
                // The unclosed brace and all that follows join the text already gathered: "ab{cd"
                // becomes one literal "ab{cd" in a template marked invalid.
                literal += text.substr(i);
                out.isValid = false;
                break;
            }
            flush();
            const std::string_view inner = text.substr(i + 1, close - i - 1);
            // Only the first colon separates, so "{a:b:c}" has the name "a" and the format "b:c".
            const auto colon = inner.find(':');
            if (colon == std::string_view::npos)
                out.parts.push_back(TemplatePart::variable(std::string(inner), std::nullopt));
            else
                out.parts.push_back(
                    TemplatePart::variable(std::string(inner.substr(0, colon)), std::string(inner.substr(colon + 1))));
            i = close + 1;
        } else if (doubled) {
            literal += c;
            i += 2;
        } else {
            literal += c;
            ++i;
        }
    }
    flush();
    return out;
}

}  // namespace

Template Template::parse(std::string_view text) {
    if (unicode::isASCII(text) && text.find('\r') == std::string_view::npos) return parseBytes(text);
    Template out;
    const RenameText::Characters characters(text);
    const std::size_t count = characters.count();
    std::string literal;
    const auto flush = [&] {
        if (!literal.empty()) out.parts.push_back(TemplatePart::literal(std::exchange(literal, {})));
    };
    std::size_t i = 0;
    while (i < count) {
        // Whole characters are compared, so a brace counts only when it is a character by itself.
        const std::string_view c = characters.at(i);
        // This is true for any repeated character, such as "aa", which is why the branch for
        // doubled text below also tests for a brace.
        const bool doubled = i + 1 < count && characters.at(i + 1) == c;
        if (c == "{" && !doubled) {
            std::size_t close = i + 1;
            while (close < count && characters.at(close) != "}") ++close;
            if (close == count) {
                // The index counts characters, so it has to be turned into a byte offset before
                // cutting the text.
                literal += text.substr(characters.offset(i));
                out.isValid = false;
                break;
            }
            flush();
            const std::string_view inner = characters.slice(i + 1, close);
            std::optional<std::string> format;
            std::size_t nameEnd = close;
            for (std::size_t k = i + 1; k < close; ++k) {
                if (characters.at(k) == ":") {
                    nameEnd = k;
                    format = std::string(characters.slice(k + 1, close));
                    break;
                }
            }
            out.parts.push_back(TemplatePart::variable(std::string(format ? characters.slice(i + 1, nameEnd) : inner),
                                                       std::move(format)));
            i = close + 1;
        } else if ((c == "{" || c == "}") && doubled) {
            literal += c;
            i += 2;
        } else {
            literal += c;
            ++i;
        }
    }
    flush();
    return out;
}

bool Template::hasVariables() const {
    return std::any_of(parts.begin(), parts.end(),
                       [](const TemplatePart& p) { return p.kind == TemplatePart::Case::variable; });
}

}  // namespace varnelt

std::size_t std::hash<varnelt::TemplatePart>::operator()(const varnelt::TemplatePart& part) const noexcept {
    std::size_t h = varnelt::hashCombine(static_cast<std::size_t>(part.kind), varnelt::RenameText::hash(part.text));
    // A part without a format mixes in a fixed value in place of a format's hash.
    return varnelt::hashCombine(h, part.format ? varnelt::RenameText::hash(*part.format) : 0x5a);
}

std::size_t std::hash<varnelt::Template>::operator()(const varnelt::Template& value) const noexcept {
    std::size_t h = value.isValid ? 1 : 0;
    for (const auto& part : value.parts) h = varnelt::hashCombine(h, std::hash<varnelt::TemplatePart>{}(part));
    return h;
}
