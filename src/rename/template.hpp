#pragma once
// Templates: literal text with variables in braces, such as {date:yyyyMMdd}_{model}. "{{" and "}}"
// are literal braces; a "{" that is never closed makes the template invalid. Names and formats
// are kept exactly as written.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt {

struct TemplatePart {
    enum class Case : std::uint8_t { text, variable };

    Case kind = Case::text;
    std::string text;                   // the literal text, or the variable's name as written
    std::optional<std::string> format;  // a variable's text after its first ":"; none without one

    static TemplatePart literal(std::string t) { return {Case::text, std::move(t), std::nullopt}; }
    static TemplatePart variable(std::string name, std::optional<std::string> format) {
        return {Case::variable, std::move(name), std::move(format)};
    }

    bool operator==(const TemplatePart& other) const;
};

struct Template {
    std::vector<TemplatePart> parts;
    bool isValid = true;

    // Walks the text by characters (grapheme clusters): a brace with a combining mark is literal.
    static Template parse(std::string_view text);
    bool hasVariables() const;

    bool operator==(const Template& other) const = default;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::TemplatePart> {
    std::size_t operator()(const varnelt::TemplatePart& part) const noexcept;
};
template <>
struct std::hash<varnelt::Template> {
    std::size_t operator()(const varnelt::Template& value) const noexcept;
};
