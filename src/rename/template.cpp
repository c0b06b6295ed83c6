#include "rename/template.hpp"

#include <algorithm>
#include <utility>

#include "platform/hash.hpp"
#include "rename/characters.hpp"

namespace varnelt {

bool TemplatePart::operator==(const TemplatePart& other) const {
    if (kind != other.kind || !RenameText::same(text, other.text)) return false;
    if (format.has_value() != other.format.has_value()) return false;
    return !format || RenameText::same(*format, *other.format);
}

Template Template::parse(std::string_view text) {
    Template out;
    const RenameText::Characters characters(text);
    const std::size_t count = characters.count();
    std::string literal;
    const auto flush = [&] {
        if (!literal.empty()) out.parts.push_back(TemplatePart::literal(std::exchange(literal, {})));
    };
    std::size_t i = 0;
    while (i < count) {
        const std::string_view c = characters.at(i);
        const bool doubled = i + 1 < count && characters.at(i + 1) == c;
        if (c == "{" && !doubled) {
            std::size_t close = i + 1;
            while (close < count && characters.at(close) != "}") ++close;
            if (close == count) {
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
    return varnelt::hashCombine(h, part.format ? varnelt::RenameText::hash(*part.format) : 0x5a);
}

std::size_t std::hash<varnelt::Template>::operator()(const varnelt::Template& value) const noexcept {
    std::size_t h = value.isValid ? 1 : 0;
    for (const auto& part : value.parts) h = varnelt::hashCombine(h, std::hash<varnelt::TemplatePart>{}(part));
    return h;
}
