#include "credit/rights_check.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/enum_names.hpp"
#include "platform/hash.hpp"
#include "platform/regex.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace {

// to_json writes these texts and from_json looks them up, so renaming one changes which stored
// values can be read.
constexpr EnumNames<RightsIssue, 5> kIssueNames({"noCreator", "noCopyright", "wrongYear", "otherAuthor",
                                                 "missingRequired"});
constexpr EnumNames<JobKind::Case, 5> kKindNames({"general", "editorial", "stock", "web", "privateClient"});

std::string_view trimmed(std::string_view text) { return unicode::trimWhiteSpaceAndNewlines(text); }

std::string folded(std::string_view text) { return unicode::fold(trimmed(text)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The en dash and em dash take several bytes in UTF-8, so they are searched as strings and not as
// one char.
bool hasDash(std::string_view text) {
    return text.find('-') != std::string_view::npos || text.find("\u2013") != std::string_view::npos ||
           text.find("\u2014") != std::string_view::npos;
}

// The user's own names, trimmed and folded, without empty ones.
std::vector<std::string> foldedAuthors(const std::vector<std::string>& knownAuthors) {
    std::vector<std::string> out;
    out.reserve(knownAuthors.size());
    for (const auto& author : knownAuthors) {
        auto f = folded(author);
        // Blank names are dropped so that a list of nothing else comes out empty, which switches
        // the otherAuthor test off in check.
        if (!f.empty()) out.push_back(std::move(f));
    }
    return out;
}

// A creator names the user when the whole text, one of its names (split at ";" and ","), or a
// "surname, name" pair turned round equals one of the user's names.
bool namesAKnownAuthor(std::string_view creator, const std::vector<std::string>& authors) {
    std::vector<std::string> candidates{unicode::fold(creator)};
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Runs one step past the end so that the last piece is closed like the others. Two separators
    // in a row give no piece.
    for (std::size_t i = 0; i <= creator.size(); ++i) {
        if (i < creator.size() && creator[i] != ';' && creator[i] != ',') continue;
        if (i > start) pieces.push_back(folded(creator.substr(start, i - start)));
        start = i + 1;
    }
    candidates.insert(candidates.end(), pieces.begin(), pieces.end());
    // "Surname, Name" gives the pieces "surname" and "name" and adds the candidate "name surname".
    // A semicolon separates different people, so such a text is not turned round.
    if (pieces.size() == 2 && creator.find(';') == std::string_view::npos)
        candidates.push_back(pieces[1] + " " + pieces[0]);
    for (const auto& candidate : candidates)
        for (const auto& author : authors)
            if (candidate == author) return true;
    return false;
}

}  // namespace

const std::array<RightsIssue, 5>& allRightsIssues() {
    static constexpr std::array<RightsIssue, 5> cases = {RightsIssue::noCreator, RightsIssue::noCopyright,
                                                         RightsIssue::wrongYear, RightsIssue::otherAuthor,
                                                         RightsIssue::missingRequired};
    return cases;
}

std::string_view toText(RightsIssue issue) { return kIssueNames.text(issue); }
std::optional<RightsIssue> rightsIssueFromText(std::string_view text) { return kIssueNames.fromText(text); }
void to_json(nlohmann::json& j, RightsIssue issue) { j = std::string(toText(issue)); }
void from_json(const nlohmann::json& j, RightsIssue& issue) { issue = kIssueNames.fromJSON(j, "rights issue"); }

const std::array<JobKind, 5>& JobKind::allCases() {
    static constexpr std::array<JobKind, 5> cases = {general, editorial, stock, web, privateClient};
    return cases;
}

const std::vector<IPTCField>& JobKind::requiredFields(JobKind kind) {
    using F = IPTCField;
    // Rows are found by the number of the enum value, so they must keep its order and a new kind
    // needs its own row; at throws for a number beyond the table. The returned reference stays
    // valid because the table is static.
    static const std::array<std::vector<IPTCField>, 5> table = {{
        {},
        {F::credit, F::caption, F::city, F::country},
        {F::title, F::caption},
        {F::credit, F::webStatement},
        {F::usageTerms, F::email},
    }};
    return table.at(static_cast<std::size_t>(kind.value));
}

std::string_view toText(JobKind kind) { return kKindNames.text(kind.value); }
std::optional<JobKind> jobKindFromText(std::string_view text) {
    if (const auto found = kKindNames.fromText(text)) return JobKind(*found);
    return std::nullopt;
}
void to_json(nlohmann::json& j, JobKind kind) { j = std::string(toText(kind)); }
void from_json(const nlohmann::json& j, JobKind& kind) { kind = kKindNames.fromJSON(j, "job kind"); }

namespace RightsCheck {

std::vector<RightsIssue> check(const IPTCFields& fields, std::optional<int> shotYear,
                               const std::vector<std::string>& knownAuthors, JobKind kind) {
    std::vector<RightsIssue> issues;
    const std::string creatorValue = fields.value(IPTCField::creator);
    const std::string copyrightValue = fields.value(IPTCField::copyright);
    const auto creator = trimmed(creatorValue);
    const auto copyright = trimmed(copyrightValue);
    if (creator.empty()) issues.push_back(RightsIssue::noCreator);
    if (copyright.empty()) {
        issues.push_back(RightsIssue::noCopyright);
    } else if (shotYear) {
        // With a shot year of 2021, "2019-2022" is read as 2019, 2020, 2021 and 2022 and passes,
        // while "2019, 2022" gives just those two and raises wrongYear.
        const auto years = copyrightYears(copyright);
        if (!years.empty() && std::find(years.begin(), years.end(), *shotYear) == years.end())
            issues.push_back(RightsIssue::wrongYear);
    }
    if (!creator.empty()) {
        const auto authors = foldedAuthors(knownAuthors);
        if (!authors.empty() && !namesAKnownAuthor(creator, authors)) issues.push_back(RightsIssue::otherAuthor);
    }
    if (!missing(fields, shotYear, kind).isEmpty()) issues.push_back(RightsIssue::missingRequired);
    return issues;
}

Missing missing(const IPTCFields& fields, std::optional<int> shotYear, JobKind kind) {
    Missing result;
    for (const auto field : JobKind::requiredFields(kind)) {
        // A field that is stored but blank counts as missing, just like one that is absent.
        const auto it = fields.values.find(field);
        if (it == fields.values.end() || trimmed(it->second).empty()) result.fields.push_back(field);
    }
    result.keywords = JobKind::needsKeywords(kind) && fields.cleanedKeywords().empty();
    result.shotDate = JobKind::needsShotDate(kind) && !shotYear;
    return result;
}

std::vector<int> copyrightYears(std::string_view notice) {
    std::vector<int> years;
    for (std::size_t i = 0; i < notice.size();) {
        if (!isDigit(notice[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < notice.size() && isDigit(notice[i])) ++i;
        // A run of digits counts as a whole or not at all, so "12345" does not yield 1234.
        if (i - start != 4) continue;
        int value = 0;
        for (std::size_t k = start; k < i; ++k) value = value * 10 + (notice[k] - '0');
        if (value >= 1900 && value <= 2099) years.push_back(value);
    }
    // A short second year such as the 24 in "2023-24" was passed over above as a run of two
    // digits. It has to be added before the span step, which needs both ends.
    if (years.size() == 1) {
        if (const auto next = nextYear(notice, years.front())) years.push_back(*next);
    }
    // Both ends lie between 1900 and 2099, so a span has at most 200 years. Three or more years
    // are kept as listed.
    if (years.size() == 2 && years[0] < years[1] && hasDash(notice)) {
        const int first = years[0], last = years[1];
        years.clear();
        for (int y = first; y <= last; ++y) years.push_back(y);
    }
    return years;
}

std::optional<int> nextYear(std::string_view notice, int year) {
    if (year < 0) return std::nullopt;
    std::optional<RegexMatch> match;
    // The word boundary keeps the year from matching inside a longer number, and the lookahead
    // keeps "2023-2024" from being read as 2023 followed by 20.
    try {
        // Made from an integer only, so nothing of the notice can change what the pattern does.
        const auto& pattern = Regex::cached("\\b" + std::to_string(year) + "\\s*[-\u2013\u2014/]\\s*(\\d{2})(?!\\d)");
        match = pattern.firstMatch(notice);
    } catch (const RegexError&) { return std::nullopt; }
    if (!match) return std::nullopt;
    const auto digits = match->group(notice, 1);
    // \d also takes digits of other scripts; only ASCII digits make a year here.
    if (digits.size() != 2 || !isDigit(digits[0]) || !isDigit(digits[1])) return std::nullopt;
    // The century comes from the first year: for 2023 and "24" this is 2000 + 20 + 4 = 2024, which
    // is accepted as the year after. "2023-25" gives 2025 and is turned down.
    const int candidate = year / 100 * 100 + (digits[0] - '0') * 10 + (digits[1] - '0');
    if (candidate != year + 1) return std::nullopt;
    return candidate;
}

}  // namespace RightsCheck

}  // namespace varnelt

// The fields are mixed in one after another, so their order affects the hash; missing fills them
// in the order of the job kind's row.
std::size_t std::hash<varnelt::RightsCheck::Missing>::operator()(
    const varnelt::RightsCheck::Missing& missing) const noexcept {
    std::size_t h = varnelt::hashCombine(missing.keywords, missing.shotDate);
    for (const auto field : missing.fields) h = varnelt::hashCombine(h, std::hash<varnelt::IPTCField>{}(field));
    return h;
}
