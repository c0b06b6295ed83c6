/*
 * Finds names in braces inside a text and replaces them with values from a Context. Parsing folds
 * each name, matches it against the alias table and records its position, so one parsed text can
 * serve many contexts. Two group lists come out of it, one for the checks and one for the
 * expansion, because they treat nested braces differently. Each check or expansion that needs
 * values looks them up through a short-lived cache, where built-in codes come before the context's
 * own names.
 */
#include "vocabulary/iptc_codes.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "platform/unicode.hpp"

namespace varnelt::IPTCCodes {

namespace {

// Fixed facts about one code: its name for JSON, its written form in braces, and whether its value
// comes from the context's date.
struct CodeInfo {
    std::string_view name;
    std::string_view token;
    bool needsDate;
};

// Indexed by the numeric value of Code, so the rows must keep the order of the enum.
constexpr std::array<CodeInfo, 7> kCodes = {{
    {"date", "{data}", true},
    {"time", "{ora}", true},
    {"camera", "{fotocamera}", false},
    {"fileName", "{nomefile}", false},
    {"number", "{numero}", false},
    {"year", "{anno}", true},
    {"total", "{totale}", false},
}};

// at() throws out_of_range for a number beyond the table.
const CodeInfo& info(Code code) { return kCodes.at(static_cast<std::size_t>(code)); }

// Calls visit(open, close) for every "{name}" group without braces inside, left to right, as
// the pattern \{([^{}]*)\} finds them.
template <class Visit>
void forEachGroup(std::string_view text, Visit visit) {
    // For "{a{ora}" the first brace at 0 meets another opening brace at 2, so the search restarts
    // there and visit gets (2, 6), the group "{ora}".
    std::size_t at = 0;
    while (true) {
        const auto open = text.find('{', at);
        if (open == std::string_view::npos) return;
        const auto end = text.find_first_of("{}", open + 1);
        if (end == std::string_view::npos) return;
        if (text[end] == '{') {
            at = end;  // a group starts again at the inner brace
            continue;
        }
        visit(open, end);
        at = end + 1;
    }
}

// The number in decimal, zero-padded to at least `width` digits.
void appendDigits(std::string& out, int value, std::size_t width) {
    // Widened before the sign changes, because the smallest int has no positive counterpart in
    // int. The width counts digits without the sign: -5 at width 4 gives "-0005", and 7 at width 2
    // gives "07".
    const auto digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
    if (value < 0) out.push_back('-');
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

// An absent number becomes empty text, which the checks then report as an empty code.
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
    // get_ref throws type_error when the value is not a string. Only case names are accepted here,
    // so the alias "data" is refused while "date" is read.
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
        // Keys pass through the same folding as the names found in texts; without that, a lookup
        // by folded name could miss them.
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
    // The parameter hides the member, hence this->. Keys that fold to the same name overwrite each
    // other in map order: with "Luogo" and "luogo" the value of "luogo" remains, as capitals sort
    // first. Code that fills the member directly must fold its keys itself, since lookups use
    // folded names.
    for (const auto& [key, value] : named) this->named.insert_or_assign(foldName(key), value);
}

std::string Context::value(Code code) const {
    switch (code) {
    // As the patterns "yyyy-MM-dd", "HH:mm" and "yyyy" write them, without a formatter per call:
    // planning shows the same date in many fields of many photos.
    case Code::date:
    case Code::time:
    case Code::year: {
        // Without a date, the three date-based codes are empty text, not an error.
        if (!date) return {};
        // The instant is split in the context's time zone, so the same photo can show another day
        // or hour under another zone.
        const auto t = dates::civil(*date, timeZone);
        std::string text;
        if (code == Code::time) {
            appendDigits(text, static_cast<int>(t.hour), 2);
            text.push_back(':');
            appendDigits(text, static_cast<int>(t.minute), 2);
            return text;
        }
        // The year starts both remaining forms: 7 March 2024 gives "2024" for year and goes on to
        // "2024-03-07" for date.
        appendDigits(text, t.year, 4);
        if (code == Code::date) {
            text.push_back('-');
            appendDigits(text, static_cast<int>(t.month), 2);
            text.push_back('-');
            appendDigits(text, static_cast<int>(t.day), 2);
        }
        return text;
    }
    case Code::camera: return camera ? std::string(unicode::trimWhiteSpace(*camera)) : std::string{};
    case Code::fileName: return fileName;
    case Code::number: return integerText(number);
    case Code::total: return integerText(total);
    }
    return {};
}

// Runs two scans over the member copy of the text. "{a{ora}" shows the difference: the checks get
// the inner group "{ora}", a built-in code, while the expansion gets one group over the whole
// text, named "a{ora", which is no built-in code.
Parsed::Parsed(std::string_view text) : text_(text) {
    if (text_.find('{') == std::string::npos) return;
    const std::string_view all(text_);
    auto group = [&](std::size_t open, std::size_t close) {
        Group g;
        g.begin = open;
        // Begin and end form a half-open range. They are offsets and not views, so they remain
        // valid when a Parsed is copied or moved.
        g.end = close + 1;
        g.folded = foldName(all.substr(open + 1, close - open - 1));
        if (auto it = aliases().find(g.folded); it != aliases().end()) g.code = it->second;
        return g;
    };
    forEachGroup(all, [&](std::size_t open, std::size_t close) { checked_.push_back(group(open, close)); });
    for (std::size_t at = 0;;) {
        const auto open = all.find('{', at);
        if (open == std::string_view::npos) break;
        const auto close = all.find('}', open + 1);
        if (close == std::string_view::npos) break;
        // The name may itself hold a "{": such a group is simply unknown.
        expanded_.push_back(group(open, close));
        at = close + 1;
    }
}

std::vector<Code> Parsed::codes() const {
    std::vector<Code> found;
    for (const auto& g : checked_)
        if (g.code) found.push_back(*g.code);
    return found;
}

std::vector<std::string> Parsed::unknownCodes(const Context& context) const {
    std::vector<std::string> found;
    // Reports the text as written, not folded, so the result can be shown as the user typed it.
    for (const auto& g : checked_)
        if (!g.code && !context.named.contains(g.folded)) found.push_back(text_.substr(g.begin, g.end - g.begin));
    return found;
}

// Looks up group values for one call and remembers the built-in ones. It holds a reference to the
// context, and of() returns pointers into this object or into the context's map, so neither may go
// away while a result is in use.
class Parsed::Values {
public:
    explicit Values(const Context& context) : context_(context) {}

    // The group's value; null for a name the context does not know.
    const std::string* of(const Group& g) {
        // Built-in codes are tried first, so a named key such as "data" cannot replace the date.
        if (g.code) {
            auto& value = builtIn_[static_cast<std::size_t>(*g.code)];
            if (!value) value = context_.value(*g.code);
            return &*value;
        }
        const auto it = context_.named.find(g.folded);
        return it == context_.named.end() ? nullptr : &it->second;
    }

private:
    const Context& context_;
    // One slot for each Code, filled on first use; a new code needs a larger array.
    std::array<std::optional<std::string>, 7> builtIn_;
};

std::vector<std::string> Parsed::emptyCodes(const Context& context) const {
    Values values(context);
    std::vector<std::string> found;
    for (const auto& g : checked_) {
        const std::string* value = values.of(g);
        // A null value means an unknown name, which unknownCodes() reports instead. The substring
        // drops both braces: a group at 0 to 5 gives three characters from position 1.
        if (value && unicode::trimWhiteSpace(*value).empty())
            found.push_back(text_.substr(g.begin + 1, g.end - g.begin - 2));
    }
    return found;
}

std::string Parsed::expand(const Context& context) const {
    Values values(context);
    return expandWith(values);
}

std::optional<std::string> Parsed::expandWhenFilled(const Context& context) const {
    // The check and the expansion share this cache, so a date used in both is formatted once.
    // Unknown names do not stop the expansion.
    Values values(context);
    for (const auto& g : checked_) {
        const std::string* value = values.of(g);
        if (value && unicode::trimWhiteSpace(*value).empty()) return std::nullopt;
    }
    return expandWith(values);
}

std::string Parsed::expandWith(Values& values) const {
    // Only a text without an opening brace skips the trimming: " a" comes back as it is, while "
    // {x" has no complete group but still becomes "{x".
    if (expanded_.empty() && text_.find('{') == std::string::npos) return text_;
    std::string result;
    result.reserve(text_.size());
    std::size_t at = 0;
    for (const auto& g : expanded_) {
        // Copies the plain text between the previous group and this one. With file name IMG_1,
        // "{nomefile}-{foo}" becomes "IMG_1-{foo}" when foo is not a named key. Inserted values
        // are not searched again, so a brace inside a value stays literal.
        result.append(text_, at, g.begin - at);
        const std::string* value = values.of(g);
        if (value) result.append(*value);
        else result.append(text_, g.begin, g.end - g.begin);  // unknown: kept as written
        at = g.end;
    }
    result.append(text_, at);
    const auto kept = unicode::trimWhiteSpace(result);
    // The trimmed view points into result, so its offset is taken before anything is erased. The
    // tail goes first because erasing the front would shift it: "  ab " has offset 2 and size 2,
    // is cut at 4, and then loses its first two characters.
    const auto begin = static_cast<std::size_t>(kept.data() - result.data());
    result.erase(begin + kept.size());
    result.erase(0, begin);
    return result;
}

std::string expand(std::string_view text, const Context& context) {
    // Gives the same result as parsing would for such a text, without building a Parsed.
    if (text.find('{') == std::string_view::npos) return std::string(text);
    return Parsed(text).expand(context);
}

std::vector<Code> codes(std::string_view text) { return Parsed(text).codes(); }

std::vector<std::string> emptyCodes(std::string_view text, const Context& context) {
    return Parsed(text).emptyCodes(context);
}

std::vector<std::string> unknownCodes(std::string_view text, const Context& context) {
    return Parsed(text).unknownCodes(context);
}

}  // namespace varnelt::IPTCCodes
