#pragma once
// A project's list of codes (race bibs or any codes typed by hand) and the values each stands
// for, with the references (=12=, =12#2=) and tokens ({nomi}, {pettorali}) that draw on it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnelt {

class CreditCodeList {
public:
    struct Entry {
        std::string code;                 // as written, trimmed of blanks by the parser
        std::vector<std::string> values;  // may be empty and may hold empty texts

        // The first value, or the empty text.
        const std::string& name() const;
        bool operator==(const Entry&) const = default;
    };

    static constexpr std::array<std::string_view, 4> nameTokens = {"{nomi}", "{names}", "{persone}", "{people}"};
    static constexpr std::array<std::string_view, 2> bibTokens = {"{pettorali}", "{bibs}"};

    CreditCodeList() = default;
    explicit CreditCodeList(std::vector<Entry> entries);

    const std::vector<Entry>& entries() const;
    bool isEmpty() const { return entries().empty(); }

    // Typed, pasted or imported text: one entry per line, tab, semicolon or comma separated,
    // "#" comments, a header line skipped, the first of two equal codes kept. Never fails.
    static CreditCodeList parse(std::string_view text);
    // One line per entry, code and values joined by tabs; nothing quoted.
    std::string exportText() const;

    // The key of lookups: upper-cased, without white space, a whole number of 0 or more in plain
    // decimal ("007", "+7" and "0 7" are "7").
    static std::string normalize(std::string_view code);
    // The first entry whose normalized code equals the code's; none when there is none.
    const Entry* entry(std::string_view code) const;
    // The normalized codes that are whole numbers.
    std::set<std::string> numericCodes() const;
    // The first value of each photo code's entry, in the photo's order, empty ones dropped.
    std::vector<std::string> names(const std::vector<std::string>& photoCodes) const;
    // Codes typed into one text, split at commas, semicolons and white space, each kept once.
    static std::vector<std::string> splitCodes(std::string_view typed);
    // The text with every reference (=code= or =code#n=) replaced by its entry's value.
    std::string expandReferences(std::string_view text) const;
    // True when the text's bib or name tokens cannot be filled from the photo's codes.
    bool needsCodes(std::string_view text, const std::vector<std::string>& photoCodes) const;

    // The code tokens a text holds, found once for a text that is planned for many photos.
    struct CodeTokens {
        bool bibs = false;   // "{pettorali}" or "{bibs}"
        bool names = false;  // "{nomi}", "{names}", "{persone}" or "{people}"

        static CodeTokens of(std::string_view text);
        // Bibs cannot be filled without codes, names when the codes name nobody.
        bool unfilled(bool photoHasCodes, bool codesHaveNames) const {
            return (bibs && !photoHasCodes) || (names && !codesHaveNames);
        }
    };
    // What a keyword that is one code token stands for; none for any other keyword.
    std::optional<std::vector<std::string>> keywordValues(std::string_view keyword,
                                                          const std::vector<std::string>& photoCodes) const;
    static bool usesCodeTokens(std::string_view text);
    // The fields of one line: quotes group and "" inside them is one quote; each field trimmed
    // of blanks. Works on user-perceived characters.
    static std::vector<std::string> fields(std::string_view line, char32_t separator);

    // Content only: the lookup index takes no part.
    bool operator==(const CreditCodeList& other) const { return entries() == other.entries(); }

private:
    struct Data;
    // Shared and never changed, so a copy costs one count; the normalized codes are made once.
    std::shared_ptr<const Data> data_;
};

void to_json(nlohmann::json& j, const CreditCodeList::Entry& entry);
void from_json(const nlohmann::json& j, CreditCodeList::Entry& entry);
// {"entries": [{"code": ..., "values": [...]}, ...]}; all keys required when reading.
void to_json(nlohmann::json& j, const CreditCodeList& list);
void from_json(const nlohmann::json& j, CreditCodeList& list);

}  // namespace varnelt

template <>
struct std::hash<varnelt::CreditCodeList::Entry> {
    std::size_t operator()(const varnelt::CreditCodeList::Entry& entry) const noexcept;
};

template <>
struct std::hash<varnelt::CreditCodeList> {
    std::size_t operator()(const varnelt::CreditCodeList& list) const noexcept;
};
