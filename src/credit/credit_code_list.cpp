/*
 * Parses a typed or imported list of codes and uses it to look up values, expand references in
 * texts and fill code tokens. Parsing splits the text into lines and fields and builds a list
 * whose index maps each normalized code to its first entry. Lookups go through that same
 * normalization, so a code finds its entry however it was spelled. The data behind a list is built
 * once in the constructor and then only read, and an empty list has none, so the methods that
 * touch it check for null first. The JSON readers build through the same constructor and so get
 * the same index.
 */
#include "credit/credit_code_list.hpp"

#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "credit/json_reading.hpp"
#include "platform/hash.hpp"
#include "platform/integer_text.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

// Filled in the constructor and constant afterwards. The index holds positions in entries, so the
// order and number of entries must not change once it is built.
struct CreditCodeList::Data {
    std::vector<Entry> entries;
    // The first entry of each normalized code.
    std::unordered_map<std::string, std::size_t> firstByCode;
};

namespace {

// Decodes to code points first, so that white space outside ASCII is found as well.
bool hasWhiteSpace(std::string_view text) {
    for (const char32_t c : unicode::toUTF32(text))
        if (unicode::isWhiteSpaceOrNewline(c)) return true;
    return false;
}

std::optional<std::int64_t> wholeNumber(std::string_view text) { return parseInteger(text); }

bool isWholeNumber(std::string_view text) { return wholeNumber(text).has_value(); }

// Case and diacritics folded away, so that {Bibs} and {bibs} are one token.
bool containsAny(std::string_view folded, const auto& tokens) {
    // Only the text is folded here, so the tokens must already be lower-case and without
    // diacritics to match.
    for (const auto token : tokens)
        if (folded.find(token) != std::string_view::npos) return true;
    return false;
}

bool isAny(std::string_view folded, const auto& tokens) {
    // The whole text must equal a token: "{names}" matches, "{names} 2" does not.
    for (const auto token : tokens)
        if (folded == token) return true;
    return false;
}

// The lines of a text, after CR LF and lone CR have become LF.
std::vector<std::string> lines(std::string_view text) {
    // Starts with one open line, so an empty text gives one empty line and a text that ends in a
    // line end gives an empty last one. The parser skips both as blank.
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // Steps over the LF of a CR LF pair, which would otherwise add an empty line between
            // two real ones.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

}  // namespace

// Returns a reference, so the empty text has to be a static that outlives the call.
const std::string& CreditCodeList::Entry::name() const {
    static const std::string none;
    return values.empty() ? none : values.front();
}

CreditCodeList::CreditCodeList(std::vector<Entry> entries) {
    // An empty list keeps a null pointer, exactly like a default-constructed one.
    if (entries.empty()) return;
    auto data = std::make_shared<Data>();
    data->firstByCode.reserve(entries.size());
    // Keys are made before the entries are moved away. The emplace leaves an existing key alone,
    // so with "7" at position 0 and "007" at position 3 the key "7" stays at 0.
    for (std::size_t i = 0; i < entries.size(); ++i) data->firstByCode.emplace(normalize(entries[i].code), i);
    data->entries = std::move(entries);
    data_ = std::move(data);
}

// The reference points into the shared data and is good only while some copy of the list still
// holds that data.
const std::vector<CreditCodeList::Entry>& CreditCodeList::entries() const {
    static const std::vector<Entry> none;
    return data_ ? data_->entries : none;
}

// Blank lines, comment lines, lines with an empty first field and repeated codes are passed over,
// so bad input shortens the list and raises no error of its own.
CreditCodeList CreditCodeList::parse(std::string_view text) {
    const auto all = lines(text);
    std::vector<Entry> entries;
    std::unordered_set<std::string> taken;
    bool firstContent = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto line = unicode::trimWhiteSpace(all[i]);
        if (line.empty() || line.front() == '#') continue;
        const bool isFirst = firstContent;
        // Cleared by the first line that is neither blank nor a comment, even if that line is then
        // dropped. No later line can be taken for a header.
        firstContent = false;
        // Chosen anew for each line, with tab before semicolon before comma. In "12;Rossi, Mario"
        // the semicolon wins and the comma stays inside the value.
        const char32_t separator = line.find('\t') != std::string_view::npos  ? U'\t'
                                   : line.find(';') != std::string_view::npos ? U';'
                                                                              : U',';
        auto parts = fields(line, separator);
        if (parts.front().empty()) continue;
        if (isFirst && !isWholeNumber(parts.front())) {
            // A first line of words above lines of numbers is a header.
            bool header = false;
            // One later line that starts with a whole number is enough. "Bib,Name" above
            // "12,Rossi" is skipped, while "A1,Rossi" above "B2,Bianchi" is kept as an entry. The
            // later lines are split with the separator of this first line.
            for (std::size_t k = i + 1; k < all.size() && !header; ++k)
                header = isWholeNumber(fields(all[k], separator).front());
            if (header) continue;
        }
        // Compares normalized codes, so "7" after "007" is dropped together with its values, and
        // the entry keeps the spelling "007".
        if (!taken.insert(normalize(parts.front())).second) continue;
        Entry entry;
        entry.code = std::move(parts.front());
        entry.values.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
        entries.push_back(std::move(entry));
    }
    return CreditCodeList(std::move(entries));
}

// Line ends go between entries only, so the text has none at its end and an empty list gives an
// empty text. An entry without values is its bare code.
std::string CreditCodeList::exportText() const {
    std::string out;
    const auto& all = entries();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& entry = all[i];
        if (i > 0) out.push_back('\n');
        out += entry.code;
        for (const auto& value : entry.values) {
            out.push_back('\t');
            out += value;
        }
    }
    return out;
}

// White space goes before the number is read, so "0 7" becomes "07" and then "7". A negative
// number keeps its text: "-05" stays "-05". Codes that are no number, such as "a 1", become "A1".
std::string CreditCodeList::normalize(std::string_view code) {
    auto key = unicode::removingWhiteSpaceAndNewlines(unicode::uppercased(code));
    if (const auto number = wholeNumber(key); number && *number >= 0) return std::to_string(*number);
    return key;
}

// The pointer leads into the shared data, so it must not be kept longer than the lists that hold
// that data.
const CreditCodeList::Entry* CreditCodeList::entry(std::string_view code) const {
    if (!data_) return nullptr;
    const auto it = data_->firstByCode.find(normalize(code));
    return it == data_->firstByCode.end() ? nullptr : &data_->entries[it->second];
}

std::set<std::string> CreditCodeList::numericCodes() const {
    std::set<std::string> out;
    if (!data_) return out;
    // The keys are already normalized, so "007" comes out as "7". The set sorts them as text,
    // which puts "10" before "9".
    for (const auto& [code, index] : data_->firstByCode)
        if (isWholeNumber(code)) out.insert(code);
    return out;
}

// Codes without an entry or with an empty first value leave no gap, so positions in the result do
// not match positions in photoCodes. A name shared by two codes appears twice.
std::vector<std::string> CreditCodeList::names(const std::vector<std::string>& photoCodes) const {
    std::vector<std::string> out;
    if (!data_) return out;
    for (const auto& code : photoCodes) {
        const Entry* found = entry(code);
        if (found && !found->name().empty()) out.push_back(found->name());
    }
    return out;
}

std::vector<std::string> CreditCodeList::splitCodes(std::string_view typed) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    std::string piece;
    auto take = [&] {
        // Repeats are judged by the normalized code but the first spelling is kept: "007, 7 A1"
        // gives "007" and "A1". The empty pieces between neighbouring separators are dropped here.
        if (!piece.empty() && seen.insert(normalize(piece)).second) out.push_back(piece);
        piece.clear();
    };
    for (const char32_t c : unicode::toUTF32(typed)) {
        if (c == U',' || c == U';' || unicode::isWhiteSpaceOrNewline(c)) take();
        else unicode::appendUTF8(piece, c);
    }
    // The last piece has no separator behind it and would be lost without this call.
    take();
    return out;
}

// Makes one pass from left to right and never scans inserted values again, so a value that itself
// contains "=12=" is put in as it stands. An equals sign that belongs to no reference stays in the
// text.
std::string CreditCodeList::expandReferences(std::string_view text) const {
    if (!data_ || text.find('=') == std::string_view::npos) return std::string(text);
    // The replacement of one candidate between two equals signs, or none when it is no reference.
    auto reference = [&](std::string_view candidate) -> const std::string* {
        // Leaves ordinary prose alone: in "a = b = c" the stretch between the signs holds blanks
        // and is no reference.
        if (candidate.empty() || hasWhiteSpace(candidate)) return nullptr;
        while (!candidate.empty() && candidate.front() == '#') candidate.remove_prefix(1);
        if (candidate.empty()) return nullptr;
        const auto hash = candidate.find('#');
        const auto code = candidate.substr(0, hash);
        std::int64_t n = 1;
        // The number after the hash counts values from 1, so "12#2" is the second value of code
        // 12. A hash with nothing behind it, as in "12#", means the first.
        if (hash != std::string_view::npos && hash + 1 < candidate.size()) {
            const auto index = wholeNumber(candidate.substr(hash + 1));
            if (!index || *index < 1) return nullptr;
            n = *index;
        }
        const Entry* found = entry(code);
        if (!found) return nullptr;
        // An entry without values stands for its own code as written, but only for position 1.
        if (found->values.empty()) return n == 1 ? &found->code : nullptr;
        if (static_cast<std::uint64_t>(n) > found->values.size()) return nullptr;
        // The value may be an empty text. That is still a found reference, told apart from null,
        // and the reference then vanishes from the text.
        return &found->values[static_cast<std::size_t>(n - 1)];
    };
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const auto open = text.find('=', at);
        if (open == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const auto close = text.find('=', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        // With code 12 standing for Rossi, "a=b=12=" first tries "b", which is unknown, so one
        // sign is kept and the scan resumes at "b". The second sign then opens "12", and the
        // result is "a=bRossi".
        if (const std::string* replacement = reference(text.substr(open + 1, close - open - 1))) {
            out += *replacement;
            at = close + 1;
        } else {
            // The closing sign may open the next reference.
            out.push_back('=');
            at = open + 1;
        }
    }
    return out;
}

bool CreditCodeList::needsCodes(std::string_view text, const std::vector<std::string>& photoCodes) const {
    const auto tokens = CodeTokens::of(text);
    if (!tokens.bibs && !tokens.names) return false;
    // The names are looked up only when the text has a name token. A photo with codes that name
    // nobody still needs codes if the text asks for names.
    return tokens.unfilled(!photoCodes.empty(), !tokens.names || !names(photoCodes).empty());
}

CreditCodeList::CodeTokens CreditCodeList::CodeTokens::of(std::string_view text) {
    // Every token starts with a brace, so a text without one is settled before the costlier
    // folding.
    if (text.find('{') == std::string_view::npos) return {};
    const auto folded = unicode::fold(text);
    return {containsAny(folded, bibTokens), containsAny(folded, nameTokens)};
}

// An empty list and none differ: the empty list means the keyword is a token that nothing fills,
// none means it is an ordinary keyword to be kept as it is.
std::optional<std::vector<std::string>> CreditCodeList::keywordValues(
    std::string_view keyword, const std::vector<std::string>& photoCodes) const {
    const auto folded = unicode::fold(unicode::trimWhiteSpace(keyword));
    if (isAny(folded, nameTokens)) return names(photoCodes);
    if (isAny(folded, bibTokens)) return photoCodes;
    return std::nullopt;
}

bool CreditCodeList::usesCodeTokens(std::string_view text) {
    const auto tokens = CodeTokens::of(text);
    return tokens.bibs || tokens.names;
}

// Returns at least one field, even for an empty line, which is why the parser may call front()
// unchecked. A quote left open takes the rest of the line into its field, separators included.
std::vector<std::string> CreditCodeList::fields(std::string_view line, char32_t separator) {
    std::string separatorText;
    unicode::appendUTF8(separatorText, separator);
    std::vector<std::string> out;
    std::string field;
    bool inQuotes = false, justClosed = false;
    const auto bounds = unicode::graphemeBoundaries(line);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        // Compares whole characters, so a separator or quote that carries a combining mark is
        // ordinary text.
        const auto character = line.substr(bounds[i], bounds[i + 1] - bounds[i]);
        if (character == "\"") {
            if (justClosed) {
                // "" inside quotes is one literal quote, and the quoted stretch goes on.
                field.push_back('"');
                inQuotes = true;
                justClosed = false;
            } else {
                // Remembers that a quoted stretch has just ended, as only the next character can
                // tell whether it really did. In "a""b" with its outer quotes, the second quote
                // closes, the third is added as a literal and reopens, and the field becomes a"b.
                justClosed = inQuotes;
                inQuotes = !inQuotes;
            }
            continue;
        }
        justClosed = false;
        if (character == separatorText && !inQuotes) {
            out.emplace_back(unicode::trimWhiteSpace(field));
            field.clear();
        } else {
            field.append(character);
        }
    }
    out.emplace_back(unicode::trimWhiteSpace(field));
    return out;
}

void to_json(nlohmann::json& j, const CreditCodeList::Entry& entry) {
    j = nlohmann::json{{"code", entry.code}, {"values", entry.values}};
}

// Both keys must be there. The code is taken as it stands, without the trimming the parser does.
void from_json(const nlohmann::json& j, CreditCodeList::Entry& entry) {
    CreditJSON::object(j, "a code-list entry");
    entry.code = CreditJSON::text(CreditJSON::required(j, "code"));
    entry.values = CreditJSON::texts(CreditJSON::required(j, "values"));
}

void to_json(nlohmann::json& j, const CreditCodeList& list) { j = nlohmann::json{{"entries", list.entries()}}; }

// The target is assigned last, so input that is refused leaves it unchanged. Unlike the parser
// this keeps entries with repeated codes, though a lookup still finds only the first.
void from_json(const nlohmann::json& j, CreditCodeList& list) {
    CreditJSON::object(j, "a code list");
    const auto& array = CreditJSON::required(j, "entries");
    if (!array.is_array()) CreditJSON::refuse("code-list entries must be an array", array);
    std::vector<CreditCodeList::Entry> entries;
    entries.reserve(array.size());
    for (const auto& item : array) entries.push_back(item.get<CreditCodeList::Entry>());
    list = CreditCodeList(std::move(entries));
}

}  // namespace varnelt

// Hashes the code as written, in line with equality: "7" and "007" are one key for lookups but two
// different entries here.
std::size_t std::hash<varnelt::CreditCodeList::Entry>::operator()(
    const varnelt::CreditCodeList::Entry& entry) const noexcept {
    const std::hash<std::string> text;
    std::size_t h = varnelt::hashCombine(text(entry.code), entry.values.size());
    for (const auto& value : entry.values) h = varnelt::hashCombine(h, text(value));
    return h;
}

// Goes through every text of the list on each call; the hash is not stored.
std::size_t std::hash<varnelt::CreditCodeList>::operator()(const varnelt::CreditCodeList& list) const noexcept {
    std::size_t h = list.entries().size();
    for (const auto& entry : list.entries())
        h = varnelt::hashCombine(h, std::hash<varnelt::CreditCodeList::Entry>{}(entry));
    return h;
}
