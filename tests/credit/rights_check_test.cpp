/*
 * Compares RightsCheck's complete answers with expected ones, on small sets of photo fields built
 * by photo(). The tests first read years out of notices alone, then send them through check() with
 * a shot year, then turn to author names and to what a job kind requires. Issues are compared as
 * whole vectors, so an extra issue or another order fails too. Each table therefore keeps the
 * inputs it is not about neutral. The last test ties the enums to their text and JSON forms.
 */
#include "credit/rights_check.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

using Issues = std::vector<RightsIssue>;
using F = IPTCField;

IPTCFields photo(std::string creator, std::string copyright, IPTCValues more = {},
                 std::vector<std::string> keywords = {}) {
    IPTCFields fields(std::move(more), std::move(keywords));
    fields.setValue(F::creator, std::move(creator));
    fields.setValue(F::copyright, std::move(copyright));
    return fields;
}

TEST(RightsCheck, readsTheYearsOfACopyrightNotice) {
    // A two-digit follower counts only when it is the very next year: "2019-20" gives 2020, but
    // "2019-21" keeps 2019 alone. The rising range "2018–2021" is filled in, while a reversed one,
    // or one with a further year after it, gives just the years written. Repeated years stay
    // repeated.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"\u00a9 2019-20", {2019, 2020}},
        {"2024/25", {2024, 2025}},
        {"2018\u20132021", {2018, 2019, 2020, 2021}},
        {"2018, 2021", {2018, 2021}},
        {"2021-2018", {2021, 2018}},
        {"2018-2021, 2023", {2018, 2021, 2023}},
        {"2019-21", {2019}},
        {"2019 \u2014 20 Rossi", {2019, 2020}},
        {"1899", {}},
        {"20245", {}},
        {"\u00a9 2023 Mario Rossi, 2023", {2023, 2023}},
        {"\u00a9 Mario Rossi", {}},
        {"x2019-20", {2019}},  // no word boundary before the year: no two-digit follower
    };
    for (const auto& [notice, years] : cases) EXPECT_EQ(RightsCheck::copyrightYears(notice), years) << notice;
    // The short form does not roll over a century: "00" after 2099 gives no year, not 2100.
    EXPECT_EQ(RightsCheck::nextYear("2099-00", 2099), std::nullopt);
    EXPECT_EQ(RightsCheck::nextYear("2019-20 e 2019-2020", 2019), 2020);
    // Two digits followed by a third are not a short year, so "201" must not be read as "20".
    EXPECT_EQ(RightsCheck::nextYear("2019-201", 2019), std::nullopt);
}

TEST(RightsCheck, checksTheYearAgainstTheShot) {
    struct Case {
        const char* copyright;
        // Absent when the shot's date is unknown; a notice with a year then passes, as there is
        // nothing to compare it with.
        std::optional<int> year;
        bool wrong;
    };
    const Case cases[] = {
        {"\u00a9 2023 Mario Rossi", 2024, true}, {"\u00a9 2023 Mario Rossi", 2023, false},
        {"\u00a9 2023 Mario Rossi", {}, false},  {"\u00a9 Mario Rossi", 2024, false},
        {"\u00a9 2019-20", 2019, false},         {"\u00a9 2019-20", 2020, false},
        {"\u00a9 2019-20", 2021, true},
    };
    for (const auto& c : cases) {
        // No known names and the general kind rule out the other issues, so wrongYear is the only
        // one a row can give. "2019-20" covers 2019 and 2020, hence 2021 is wrong.
        const auto issues = RightsCheck::check(photo("Mario Rossi", c.copyright), c.year, {}, JobKind::general);
        EXPECT_EQ(issues, c.wrong ? Issues{RightsIssue::wrongYear} : Issues{})
            << c.copyright << " " << c.year.value_or(0);
    }
}

TEST(RightsCheck, acceptsAnyOfTheUsersOwnNames) {
    // A comma can separate two people or turn a name round, so "Rossi, Mario" passes. A semicolon
    // only separates people: "Rossi; Mario" is two of them, and neither is the known name. Case
    // and accents do not matter.
    const std::pair<const char*, bool> cases[] = {
        {"Mario Rossi", true},
        {"Rossi, Mario", true},
        {"MARIO ROSSI", true},
        {"Mario Ross\u00ec", true},
        {"Anna Bianchi; Mario Rossi", true},
        {" Anna Bianchi , Mario Rossi", true},
        {"Rossi; Mario", false},
        {"Anna Bianchi", false},
    };
    // The blank entries must be ignored and the padded name trimmed, or the rows expected to pass
    // would fail.
    const std::vector<std::string> known = {"", "  ", " Mario Rossi\n"};
    for (const auto& [creator, passes] : cases) {
        // The notice has no year, so 2024 cannot add wrongYear.
        const auto issues = RightsCheck::check(photo(creator, "\u00a9 Rossi"), 2024, known, JobKind::general);
        EXPECT_EQ(issues, passes ? Issues{} : Issues{RightsIssue::otherAuthor}) << creator;
    }
    // Without known names (or only blank ones) nobody is another author.
    EXPECT_EQ(RightsCheck::check(photo("Anna Bianchi", "\u00a9 Rossi"), 2024, {}, JobKind::general), Issues{});
    EXPECT_EQ(RightsCheck::check(photo("Anna Bianchi", "\u00a9 Rossi"), 2024, {" ", ""}, JobKind::general), Issues{});
}

TEST(RightsCheck, reportsWhatTheJobKindRequires) {
    using Missing = RightsCheck::Missing;
    const IPTCFields bare = photo("", "");
    // An empty creator is reported as missing, not as another author, although a name is known.
    EXPECT_EQ(RightsCheck::check(bare, 2024, {"Mario Rossi"}, JobKind::general),
              (Issues{RightsIssue::noCreator, RightsIssue::noCopyright}));
    EXPECT_EQ(RightsCheck::check(bare, 2024, {"Mario Rossi"}, JobKind::web),
              (Issues{RightsIssue::noCreator, RightsIssue::noCopyright, RightsIssue::missingRequired}));

    struct Case {
        JobKind kind;
        IPTCFields fields;
        std::optional<int> year;
        // The fields that are lacking, then a flag for keywords and a flag for the shot date.
        Missing missing;
    };
    // Has all that an editorial job asks of the fields, so a row using it without a year lacks the
    // date alone.
    const IPTCValues editorial = {
        {F::credit, "Agenzia"}, {F::caption, "Gara"}, {F::city, "Milano"}, {F::country, "Italia"}};
    const Case cases[] = {
        {JobKind::stock, photo("A", "B", {{F::title, "T"}, {F::caption, "C"}}, {" ", "\t"}), 2024, {{}, true, false}},
        {JobKind::stock, photo("A", "B", {{F::title, "T"}, {F::caption, "C"}}, {"gara"}), 2024, {}},
        {JobKind::editorial, photo("A", "B", editorial), {}, {{}, false, true}},
        {JobKind::editorial,
         photo("A", "B", {{F::credit, " "}, {F::city, "Milano"}}),
         2024,
         {{F::credit, F::caption, F::country}, false, false}},
        {JobKind::web, photo("A", "B"), 2024, {{F::credit, F::webStatement}, false, false}},
        {JobKind::privateClient, photo("A", "B", {{F::email, "a@b.it"}}), 2024, {{F::usageTerms}, false, false}},
        {JobKind::general, photo("", ""), {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RightsCheck::missing(c.fields, c.year, c.kind), c.missing) << toText(c.kind);
        const auto issues = RightsCheck::check(c.fields, c.year, {}, c.kind);
        // However many things are lacking, check() adds one missingRequired: the editorial row
        // without credit, caption and country still counts 1.
        EXPECT_EQ(std::count(issues.begin(), issues.end(), RightsIssue::missingRequired), c.missing.isEmpty() ? 0 : 1);
    }
}

TEST(RightsCheck, namesIssuesAndKindsByTheirExactText) {
    for (const auto issue : allRightsIssues()) {
        EXPECT_EQ(rightsIssueFromText(toText(issue)), issue);
        EXPECT_EQ(nlohmann::json(issue).get<RightsIssue>(), issue);
    }
    EXPECT_EQ(toText(RightsIssue::missingRequired), "missingRequired");
    EXPECT_EQ(rightsIssueFromText("NoCreator"), std::nullopt);
    // The text function answers nullopt for an unknown name, whereas the JSON conversion throws.
    EXPECT_THROW(nlohmann::json("NoCreator").get<RightsIssue>(), nlohmann::json::exception);
    const char* kinds[] = {"general", "editorial", "stock", "web", "privateClient"};
    // Has to stop the test on a mismatch, since the loop indexes allCases() by the length of
    // kinds.
    ASSERT_EQ(JobKind::allCases().size(), std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(toText(JobKind::allCases()[i]), kinds[i]);
        EXPECT_EQ(jobKindFromText(kinds[i]), JobKind::allCases()[i]);
    }
    EXPECT_EQ(jobKindFromText("Stock"), std::nullopt);
}

}  // namespace
}  // namespace varnelt
