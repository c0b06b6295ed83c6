#include "vocabulary/iptc_codes.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "platform/regex.hpp"
#include "platform/unicode.hpp"

namespace varnelt::IPTCCodes {

namespace {

struct CodeInfo {
    std::string_view name;
    std::string_view token;
    bool needsDate;
};

constexpr std::array<CodeInfo, 7> kCodes = {{
    {"date", "{data}", true},
    {"time", "{ora}", true},
    {"camera", "{fotocamera}", false},
    {"fileName", "{nomefile}", false},
    {"number", "{numero}", false},
    {"year", "{anno}", true},
    {"total", "{totale}", false},
}};

const CodeInfo& info(Code code) { return kCodes.at(static_cast<std::size_t>(code)); }

// The outcome of resolving a name written between braces.
struct Resolved {
    enum class Kind { builtIn, named, unknown } kind = Kind::unknown;
    Code code = Code::date;
    const std::string* namedValue = nullptr;
};

Resolved resolve(std::string_view name, const Context* context) {
    const auto folded = foldName(name);
    const auto& table = aliases();
    if (auto it = table.find(folded); it != table.end()) return {Resolved::Kind::builtIn, it->second, nullptr};
    if (context) {
        if (auto it = context->named.find(folded); it != context->named.end())
            return {Resolved::Kind::named, Code::date, &it->second};
    }
    return {};
}

// Every "{name}" group without braces inside; the name is capture group 1.
std::vector<RegexMatch> braceGroups(std::string_view text) {
    if (text.find('{') == std::string_view::npos) return {};
    try {
        return Regex::cached("\\{([^{}]*)\\}").allMatches(text);
    } catch (const RegexError&) { return {}; }
}

std::string integerText(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string{};
}

}  // namespace

const std::vector<Code>& allCodes() {
    static const std::vector<Code> codes = {Code::date,   Code::time, Code::camera, Code::fileName,
                                            Code::number, Code::year, Code::total};
    return codes;
}

std::string_view toText(Code code) { return info(code).name; }

std::optional<Code> codeFromText(std::string_view text) {
    for (std::size_t i = 0; i < kCodes.size(); ++i)
        if (kCodes[i].name == text) return static_cast<Code>(i);
    return std::nullopt;
}

std::string_view token(Code code) { return info(code).token; }

bool needsDate(Code code) { return info(code).needsDate; }

void to_json(nlohmann::json& j, Code code) { j = std::string(toText(code)); }

void from_json(const nlohmann::json& j, Code& code) {
    const auto& text = j.get_ref<const std::string&>();
    const auto found = codeFromText(text);
    if (!found) throw nlohmann::json::other_error::create(501, "unknown field code: " + text, &j);
    code = *found;
}

const std::map<std::string, Code>& aliases() {
    // Magic statics make the one-time build thread-safe.
    static const std::map<std::string, Code> table = [] {
        const std::pair<std::string_view, Code> rows[] = {
            {"data", Code::date},         {"date", Code::date},         {"ora", Code::time},
            {"time", Code::time},         {"fotocamera", Code::camera}, {"camera", Code::camera},
            {"nomefile", Code::fileName}, {"filename", Code::fileName}, {"file", Code::fileName},
            {"numero", Code::number},     {"number", Code::number},     {"anno", Code::year},
            {"year", Code::year},         {"totale", Code::total},      {"total", Code::total},
        };
        std::map<std::string, Code> built;
        for (const auto& [name, code] : rows) built.emplace(foldName(name), code);
        return built;
    }();
    return table;
}

std::string foldName(std::string_view name) { return unicode::fold(name, true, true); }

Context::Context(std::optional<Instant> date, std::optional<std::string> camera, std::string fileName,
                 std::optional<std::int64_t> number, TimeZone timeZone, std::optional<std::int64_t> total,
                 const std::map<std::string, std::string>& named)
    : date(date),
      camera(std::move(camera)),
      fileName(std::move(fileName)),
      number(number),
      timeZone(std::move(timeZone)),
      total(total) {
    for (const auto& [key, value] : named) this->named.insert_or_assign(foldName(key), value);
}

std::string Context::value(Code code) const {
    switch (code) {
    case Code::date: return date ? dates::format(*date, "yyyy-MM-dd", timeZone) : std::string{};
    case Code::time: return date ? dates::format(*date, "HH:mm", timeZone) : std::string{};
    case Code::year: return date ? dates::format(*date, "yyyy", timeZone) : std::string{};
    case Code::camera: return camera ? std::string(unicode::trimWhiteSpace(*camera)) : std::string{};
    case Code::fileName: return fileName;
    case Code::number: return integerText(number);
    case Code::total: return integerText(total);
    }
    return {};
}

std::string expand(std::string_view text, const Context& context) {
    if (text.find('{') == std::string_view::npos) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto open = text.find('{', at);
        if (open == std::string_view::npos) {
            result.append(text.substr(at));
            break;
        }
        result.append(text.substr(at, open - at));
        const auto close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            result.append(text.substr(open));
            break;
        }
        // The name may itself hold a "{": such a group is simply unknown.
        const auto name = text.substr(open + 1, close - open - 1);
        const auto resolved = resolve(name, &context);
        switch (resolved.kind) {
        case Resolved::Kind::builtIn: result.append(context.value(resolved.code)); break;
        case Resolved::Kind::named: result.append(*resolved.namedValue); break;
        case Resolved::Kind::unknown: result.append(text.substr(open, close - open + 1)); break;
        }
        at = close + 1;
    }
    return std::string(unicode::trimWhiteSpace(result));
}

std::vector<Code> codes(std::string_view text) {
    std::vector<Code> found;
    for (const auto& match : braceGroups(text)) {
        const auto resolved = resolve(match.group(text, 1), nullptr);
        if (resolved.kind == Resolved::Kind::builtIn) found.push_back(resolved.code);
    }
    return found;
}

std::vector<std::string> emptyCodes(std::string_view text, const Context& context) {
    std::vector<std::string> found;
    for (const auto& match : braceGroups(text)) {
        const auto name = match.group(text, 1);
        const auto resolved = resolve(name, &context);
        bool empty = false;
        switch (resolved.kind) {
        case Resolved::Kind::builtIn: empty = unicode::trimWhiteSpace(context.value(resolved.code)).empty(); break;
        case Resolved::Kind::named: empty = unicode::trimWhiteSpace(*resolved.namedValue).empty(); break;
        case Resolved::Kind::unknown: break;
        }
        if (empty) found.emplace_back(name);
    }
    return found;
}

std::vector<std::string> unknownCodes(std::string_view text, const Context& context) {
    std::vector<std::string> found;
    for (const auto& match : braceGroups(text)) {
        const auto name = match.group(text, 1);
        if (resolve(name, &context).kind == Resolved::Kind::unknown) found.push_back("{" + std::string(name) + "}");
    }
    return found;
}

}  // namespace varnelt::IPTCCodes
