/*
 * Checks how a resolved template, the values a photo already has and the facts of the photo become
 * a PhotoPlan. The helpers build the template and the photo, CreditPlanner::plan expands the texts
 * and compares them with the current values, and the tests then look at the changes, the keywords
 * to add or the patch made from the plan. A change carries the current text, the new text and a
 * kind that tells whether it is written, left alone or blocked by something the photo or project
 * lacks. The last test plans from several threads over one shared template and compares with plans
 * made beforehand on one thread.
 */
#include "credit/credit_planner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varnelt {
namespace {

using F = IPTCField;
using K = CreditChange::Kind;
using Rules = std::vector<std::pair<F, FieldRule>>;
using Texts = std::vector<std::string>;
// Stands for an absent text or mode in a rule, for an absent change in an expectation, and for the
// result of a search that finds nothing.
constexpr auto none = std::nullopt;

// The year is what the tests see of this date: {anno} becomes 2024 for a dated photo.
const Instant kShot = std::chrono::sys_days{std::chrono::year{2024} / 5 / 17} + std::chrono::hours{9};

// Puts the rules in the global layer just as given, without going through setRule, so a case can
// pair a text with the clear mode. If a field is listed twice, the later rule wins. There are no
// photographers, so the body of the photo cannot bring in another layer.
CreditResolved templateOf(const Rules& rules, Texts keywords = {}) {
    CreditGlobal global;
    for (const auto& [field, rule] : rules) global.layer.rules.insert_or_assign(field, rule);
    global.layer.keywords = std::move(keywords);
    CreditProject project;
    project.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    project.name = "Maratona";
    project.client = "Comune";
    // The three codes differ on purpose: 12 has two values, 13 has only a name, and 14 has an
    // empty first value with a second one after it. So 14 is a known code that still gives no
    // name.
    project.codes = CreditCodeList::parse("12;Mario Rossi;Team A\n13;Anna Bianchi\n14;;Solo squadra");
    return CreditResolved::resolve(global, project);
}

// With dated false the date stays absent, which is what makes a date token impossible to fill. The
// camera and serial are left unset in both cases.
CreditPlanner::Photo photoOf(bool dated, Texts codes = {}) {
    CreditPlanner::Photo photo;
    if (dated) photo.date = kShot;
    photo.fileName = "IMG_0007.JPG";
    photo.body = "R5";
    photo.codes = std::move(codes);
    return photo;
}

// Returns the first change for the field, or nothing when the plan does not mention it. An absent
// change is thus different from one whose kind says that nothing will be written.
std::optional<CreditChange> changeOf(const PhotoPlan& plan, F field) {
    for (const auto& change : plan.changes)
        if (change.field == field) return change;
    return none;
}

// Each case plans one photo and looks at one field. The kind depends on the cleaned current value
// as well as on the mode: ifEmpty gives write on an empty field, same when the texts already
// agree, and kept when another value is there. A text that cannot be filled gives a needs kind
// with an empty new text, while an unknown token is reported by name, the first one only: "{xyz}
// {abc}" gives "{xyz}".
TEST(CreditPlanner, plansEachFieldByModeTokensAndCodes) {
    struct Case {
        const char* what;
        Rules rules;
        IPTCValues current;
        bool dated;
        Texts codes;
        F field;
        // Absent when the plan must hold no change for the field at all, as for a blank text or a
        // reference whose value is empty.
        std::optional<CreditChange> expected;
    };
    // In add mode a plain text is joined with a space, "Gara" and "Milano" giving "Gara Milano",
    // and counts as present if it occurs anywhere, as "ara" does in "Gara". A list is compared
    // item by item and extended with "; ", leaving the old part as it was: "Anna;Bruno" plus
    // "Carla" gives "Anna;Bruno; Carla". Names follow the field too: codes 12 and 13 are joined
    // with ", " in a caption and with "; " in the people field. Codes 14 and 99 together still
    // give needsCodes, since one has no name and the other is not in the list.
    const Case cases[] = {
        {"ifEmpty on an empty field",
         {{F::title, {"Gara", WriteMode::ifEmpty}}},
         {},
         true,
         {},
         F::title,
         CreditChange{F::title, "", "Gara", K::write}},
        {"ifEmpty on the same value",
         {{F::title, {"Gara", WriteMode::ifEmpty}}},
         {{F::title, "Gara"}},
         true,
         {},
         F::title,
         CreditChange{F::title, "Gara", "Gara", K::same}},
        {"ifEmpty on another value",
         {{F::title, {"Gara", WriteMode::ifEmpty}}},
         {{F::title, "Altro"}},
         true,
         {},
         F::title,
         CreditChange{F::title, "Altro", "Gara", K::kept}},
        {"replace",
         {{F::credit, {"Agenzia", none}}},
         {{F::credit, "Studio"}},
         true,
         {},
         F::credit,
         CreditChange{F::credit, "Studio", "Agenzia", K::replace}},
        {"current value cleaned",
         {{F::credit, {"Agenzia", none}}},
         {{F::credit, "\tAgenzia\x0B\x01"}},
         true,
         {},
         F::credit,
         CreditChange{F::credit, "Agenzia", "Agenzia", K::same}},
        {"add appends",
         {{F::caption, {"Milano", WriteMode::add}}},
         {{F::caption, "Gara"}},
         true,
         {},
         F::caption,
         CreditChange{F::caption, "Gara", "Gara Milano", K::replace}},
        {"add finds a substring",
         {{F::caption, {"ara", WriteMode::add}}},
         {{F::caption, "Gara"}},
         true,
         {},
         F::caption,
         CreditChange{F::caption, "Gara", "Gara", K::same}},
        {"add finds a list item",
         {{F::creator, {"Bruno", WriteMode::add}}},
         {{F::creator, "Anna; Bruno"}},
         true,
         {},
         F::creator,
         CreditChange{F::creator, "Anna; Bruno", "Anna; Bruno", K::same}},
        {"add extends a list",
         {{F::creator, {"Carla", WriteMode::add}}},
         {{F::creator, "Anna;Bruno"}},
         true,
         {},
         F::creator,
         CreditChange{F::creator, "Anna;Bruno", "Anna;Bruno; Carla", K::replace}},
        {"add on an empty list",
         {{F::personInImage, {"Anna", WriteMode::add}}},
         {},
         true,
         {},
         F::personInImage,
         CreditChange{F::personInImage, "", "Anna", K::write}},
        {"add on email replaces",
         {{F::email, {"b@y.it", WriteMode::add}}},
         {{F::email, "a@x.it"}},
         true,
         {},
         F::email,
         CreditChange{F::email, "a@x.it", "b@y.it", K::replace}},
        {"clear on an empty field",
         {{F::city, {none, WriteMode::clear}}},
         {},
         true,
         {},
         F::city,
         CreditChange{F::city, "", "", K::same}},
        {"clear on a value",
         {{F::city, {none, WriteMode::clear}}},
         {{F::city, "Roma"}},
         true,
         {},
         F::city,
         CreditChange{F::city, "Roma", "", K::clear}},
        {"list pieces cleaned",
         {{F::creator, {"Anna ;; Bruno;", none}}},
         {},
         true,
         {},
         F::creator,
         CreditChange{F::creator, "", "Anna; Bruno", K::write}},
        {"blank value", {{F::source, {" \t\u2003", none}}}, {}, true, {}, F::source, none},
        {"reference to an empty value", {{F::source, {"=14=", none}}}, {}, true, {}, F::source, none},
        {"reference",
         {{F::source, {"=12#2=", none}}},
         {},
         true,
         {},
         F::source,
         CreditChange{F::source, "", "Team A", K::write}},
        {"names without codes",
         {{F::caption, {"Atleti: {nomi}", none}}},
         {},
         true,
         {},
         F::caption,
         CreditChange{F::caption, "", "", K::needsCodes}},
        {"names without first values",
         {{F::caption, {"Atleti: {Names}", none}}},
         {},
         true,
         {"14", "99"},
         F::caption,
         CreditChange{F::caption, "", "", K::needsCodes}},
        {"empty token",
         {{F::caption, {"Gara {evento}", none}}},
         {},
         true,
         {},
         F::caption,
         CreditChange{F::caption, "", "", K::needsValue}},
        {"unknown token",
         {{F::caption, {"Gara {xyz} {abc}", none}}},
         {{F::caption, "x"}},
         true,
         {},
         F::caption,
         CreditChange{F::caption, "x", "{xyz}", K::unknownCode}},
        {"date token without a date",
         {{F::copyright, {"\u00a9 {anno} Rossi", none}}},
         {},
         false,
         {},
         F::copyright,
         CreditChange{F::copyright, "", "", K::needsDate}},
        {"date token",
         {{F::copyright, {"\u00a9 {Anno} Rossi", none}}},
         {},
         true,
         {},
         F::copyright,
         CreditChange{F::copyright, "", "\u00a9 2024 Rossi", K::write}},
        {"photographer token",
         {{F::creator, {"Mario Rossi ; Anna", none}}, {F::caption, {"Foto {fotografo}", none}}},
         {},
         true,
         {},
         F::caption,
         CreditChange{F::caption, "", "Foto Mario Rossi", K::write}},
        {"names in a caption",
         {{F::caption, {"{nomi}", none}}},
         {},
         true,
         {"12", "13"},
         F::caption,
         CreditChange{F::caption, "", "Mario Rossi, Anna Bianchi", K::write}},
        {"names in a list field",
         {{F::personInImage, {"{persone}", none}}},
         {},
         true,
         {"12", "13"},
         F::personInImage,
         CreditChange{F::personInImage, "", "Mario Rossi; Anna Bianchi", K::write}},
        {"bibs",
         {{F::instructions, {"Pettorali {bibs}", none}}},
         {},
         true,
         {"12", "13"},
         F::instructions,
         CreditChange{F::instructions, "", "Pettorali 12, 13", K::write}},
        {"project and client",
         {{F::title, {"{progetto} per {Cliente}", none}}},
         {},
         true,
         {},
         F::title,
         CreditChange{F::title, "", "Maratona per Comune", K::write}},
        {"body and file",
         {{F::instructions, {"{corpo} {nomefile}", none}}},
         {},
         true,
         {},
         F::instructions,
         CreditChange{F::instructions, "", "R5 IMG_0007.JPG", K::write}},
    };
    for (const auto& c : cases) {
        // Template and photo are built anew for each case, so no case depends on the ones before
        // it.
        const auto plan = CreditPlanner::plan(templateOf(c.rules), IPTCFields(c.current), photoOf(c.dated, c.codes));
        EXPECT_EQ(changeOf(plan, c.field), c.expected) << c.what;
    }
}

// A token is found whatever its letter case, with or without the accent, and in Italian or
// English.
TEST(CreditPlanner, reachesTheCityByAnyOfItsNames) {
    for (const char* token : {"{Citt\u00e0}", "{citta}", "{city}", "{CITY}"}) {
        // The city rule has the clear mode together with a text. The token still takes the text
        // "Milano", so the value of a token does not depend on how its own field will be written.
        const auto plan = CreditPlanner::plan(
            templateOf({{F::city, {"Milano", WriteMode::clear}}, {F::caption, {std::string("Gara a ") + token, none}}}),
            {}, photoOf(true));
        EXPECT_EQ(changeOf(plan, F::caption), (CreditChange{F::caption, "", "Gara a Milano", K::write})) << token;
    }
    // The last argument is a separator for joined names. With the single code 12 there is nothing
    // to join, so it does not appear in the result.
    const auto context =
        CreditPlanner::context(templateOf({{F::city, {"Milano", none}}}), photoOf(true, {"12"}), " / ");
    // The count covers aliases as separate entries, "citta" and "city" among them. Adding or
    // removing a token name changes it, and this number has to follow.
    EXPECT_EQ(context.named.size(), 22u);
    EXPECT_EQ(context.named.at("citta"), "Milano");
    EXPECT_EQ(context.named.at("city"), "Milano");
    EXPECT_EQ(context.named.at("names"), "Mario Rossi");
    // A field without a rule still has its entry, with an empty text. That keeps a known but empty
    // token apart from an unknown one.
    EXPECT_EQ(context.named.at("evento"), "");
    // The camera is unset, so the text expands to "12, " and the space left at the end is trimmed.
    EXPECT_EQ(IPTCCodes::expand("{Pettorali}, {fotocamera}", context), "12,");
}

TEST(CreditPlanner, addsTheCopyrightStatusWithTheCopyright) {
    struct Case {
        const char* what;
        Rules rules;
        IPTCValues current;
        bool dated;
        std::optional<CreditChange> status;
    };
    const Case cases[] = {
        {"written",
         {{F::copyright, {"\u00a9 Rossi", WriteMode::replace}}},
         {},
         true,
         CreditChange{F::copyrightStatus, "", "True", K::write}},
        {"kept",
         {{F::copyright, {"\u00a9 Rossi", WriteMode::replace}}},
         {{F::copyrightStatus, "False"}},
         true,
         CreditChange{F::copyrightStatus, "False", "True", K::kept}},
        {"absent beside a clear copyright", {{F::copyright, {none, WriteMode::clear}}}, {}, true, none},
        {"dropped with needsDate", {{F::copyright, {"\u00a9 {anno} Rossi", none}}}, {}, false, none},
        {"the template's own",
         {{F::copyright, {"\u00a9 Rossi", none}}, {F::copyrightStatus, {"False", none}}},
         {},
         true,
         CreditChange{F::copyrightStatus, "", "False", K::write}},
    };
    for (const auto& c : cases) {
        const auto plan = CreditPlanner::plan(templateOf(c.rules), IPTCFields(c.current), photoOf(c.dated));
        EXPECT_EQ(changeOf(plan, F::copyrightStatus), c.status) << c.what;
    }
    // The status sits in field order, right after the fields before it.
    const auto plan = CreditPlanner::plan(templateOf({{F::copyright, {"\u00a9 Rossi", none}},
                                                      {F::usageTerms, {"Uso editoriale", none}},
                                                      {F::title, {"T", none}}}),
                                          {}, photoOf(true));
    std::vector<F> order;
    for (const auto& change : plan.changes) order.push_back(change.field);
    EXPECT_EQ(order, (std::vector<F>{F::copyright, F::title, F::copyrightStatus, F::usageTerms}));
}

// A keyword made of just a bib or name token gives one keyword for each code, while a token inside
// a longer text is joined into it. Results are compared with the keywords of the photo and with
// those already added, and case counts.
TEST(CreditPlanner, addsTemplateKeywordsThePhotoLacks) {
    const auto resolved = templateOf({}, {"{Pettorali}", " {NOMI} ", "Gara", "gara", "=12#2=", "{anno}", "{xyz}",
                                          "Gara", "{nomi} extra", "Milano {evento}"});
    const IPTCFields current({}, {"Gara", "13"});
    // The photo has no date and repeats code 12, so this call covers both an unfilled {anno} and a
    // duplicate.
    const auto plan = CreditPlanner::plan(resolved, current, photoOf(false, {"12", "13", "12"}));
    // The bibs 12, 13, 12 leave only "12", because "13" is already on the photo and the second 12
    // is a repeat. "Gara" is there too, but "gara" differs in case and is added. Inside "{nomi}
    // extra" the repeated name stays, since the text is expanded as a whole. "Milano {evento}"
    // loses its empty token and the space before it, where a field would have been marked
    // needsValue.
    EXPECT_EQ(plan.addKeywords, (Texts{"12", "Mario Rossi", "Anna Bianchi", "gara", "Team A",
                                       "Mario Rossi, Anna Bianchi, Mario Rossi extra", "Milano"}));
    // An unknown token is reported here and adds no keyword. {anno}, which is known but cannot be
    // filled, is left out of both lists.
    EXPECT_EQ(plan.unknownKeywords, (Texts{"{xyz}"}));
    // Code tokens that cannot be filled give nothing.
    const auto bare = CreditPlanner::plan(resolved, current, photoOf(true));
    // Now the photo has a date but no codes: "2024" appears, and the three texts with bib or name
    // tokens disappear, "{nomi} extra" as a whole. "Team A" stays because a direct reference needs
    // no code on the photo.
    EXPECT_EQ(bare.addKeywords, (Texts{"gara", "Team A", "2024", "Milano"}));
}

TEST(CreditPlanner, listsValuesTooLongForIIMAndMakesThePatch) {
    // IIM allows 32 bytes for a by-line, so 33 is the shortest text that is too long. The event is
    // longer still at 40 but is not reported.
    const std::string creator(33, 'a'), event(40, 'e');
    const auto plan = CreditPlanner::plan(
        templateOf({{F::creator, {creator, none}},
                    {F::event, {event, none}},
                    {F::title, {"T", WriteMode::ifEmpty}},
                    {F::city, {"Milano", none}},
                    {F::region, {none, WriteMode::clear}},
                    {F::country, {std::string(65, 'c'), WriteMode::ifEmpty}}},
                   {"Gara"}),
        IPTCFields({{F::title, "Altro"}, {F::city, "Roma"}, {F::region, "Lazio"}, {F::country, "Italia"}}),
        photoOf(true));
    EXPECT_EQ(plan.tooLongForIIM, (std::vector<F>{F::creator}));  // a kept country is not written
    const IPTCPatch patch = plan.patch();
    // A cleared region enters the patch as an empty text, which is how clearing differs from
    // leaving a field out. The title and the country are kept, so they are missing from the patch
    // and their old values survive.
    EXPECT_EQ(patch,
              IPTCPatch({{F::creator, creator}, {F::event, event}, {F::city, "Milano"}, {F::region, ""}}, {"Gara"}));
    std::vector<F> conflicts;
    for (const auto& change : plan.conflicts()) conflicts.push_back(change.field);
    // A conflict is a field where another value meets the new one, whether the old one is kept
    // (title, country) or replaced (city). Clearing the region does not count, nor does writing
    // into the empty creator and event fields.
    EXPECT_EQ(conflicts, (std::vector<F>{F::title, F::city, F::country}));
    EXPECT_FALSE(plan.isEmpty());
    // A plan may hold a change and still be empty: the only one here is a kept title, and that
    // gives nothing to write.
    EXPECT_TRUE(CreditPlanner::plan(templateOf({{F::title, {"T", WriteMode::ifEmpty}}}), IPTCFields({{F::title, "x"}}),
                                    photoOf(true))
                    .isEmpty());
}

TEST(CreditPlanner, cleansControlsAndNonCharacters) {
    // Each unwanted character becomes one space instead of vanishing, so the three controls after
    // "a" leave three spaces and the words around them cannot run together. Tab, line feed,
    // carriage return and DEL stay, and so does U+FFFD, unlike the two non-characters before it.
    EXPECT_EQ(CreditPlanner::cleanScalars("a\x01\x0B\x0C\tb\n\r\x7F\uFFFE\uFFFF\uFFFD"), "a   \tb\n\r\x7F  \uFFFD");
    // The control has to count as a space before trimming, or it would stop the trim in front of
    // the name. The line separator U+2028 is trimmed at the end like ordinary white space.
    EXPECT_EQ(CreditPlanner::clean(" \x01 Rossi\u2028\n"), "Rossi");
}

TEST(CreditPlanner, plansAlikeFromManyThreadsAtOnce) {
    // Templates share what they work out for one photographer, and each thread keeps what it
    // learnt of the template texts: none of it may show in a plan.
    CreditGlobal global;
    global.layer.setRule({"{nomi} a {city} {anno}", std::nullopt}, F::caption);
    global.layer.setRule({"\u00a9 {anno} Rossi", std::nullopt}, F::copyright);
    global.layer.setRule({"{people}", WriteMode::add}, F::personInImage);
    global.layer.keywords = {"{bibs}", "=12#2="};
    // Four photographers with bodies B0 to B3. Their ids differ only in the last digit, and their
    // own layers are empty, so they differ in the creator name.
    for (int i = 0; i < 4; ++i)
        global.photographers.push_back({"0E5B2C4A-7D1F-4C8E-9A3B-2F6D8E1C5A7" + std::to_string(i),
                                        "Fotografo " + std::to_string(i),
                                        {"B" + std::to_string(i)},
                                        {}});
    CreditProject project;
    project.codes = CreditCodeList::parse("12;Mario Rossi;Team A\n13;Anna Bianchi");
    project.overrides.setRule({"Milano", std::nullopt}, F::city);
    const auto resolved = CreditResolved::resolve(global, project);
    std::vector<CreditPlanner::Photo> photos;
    for (int i = 0; i < 40; ++i) {
        // Every third photo, starting with the first, has no date, and odd ones have two codes
        // while even ones have one. Filled and blocked changes therefore alternate as the threads
        // move along the list.
        auto photo = photoOf(i % 3 != 0, i % 2 ? Texts{"12", "13"} : Texts{"13"});
        // Bodies run from B0 to B4, and no photographer has B4. Every fifth photo is planned from
        // the base template, between others that need a photographer's own.
        photo.body = "B" + std::to_string(i % 5);
        photos.push_back(std::move(photo));
    }
    std::vector<PhotoPlan> expected;
    // These reference plans are made before any thread starts, from the same resolved template
    // that the threads will share.
    for (const auto& photo : photos) expected.push_back(CreditPlanner::plan(resolved, {}, photo));
    std::vector<std::thread> threads;
    // Atomic because the four threads may count at the same moment. Each makes 20 rounds over 40
    // photos, so 3200 plans are compared in all.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t i = 0; i < photos.size(); ++i)
                    if (!(CreditPlanner::plan(resolved, {}, photos[i]) == expected[i])) ++mismatches;
        });
    // The threads hold references to locals of this test, so they must end before the count is
    // read and before those locals go away.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace varnelt
