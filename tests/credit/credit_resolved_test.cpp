/*
 * Checks how the global template, a project and a photographer merge into one CreditResolved, and
 * how that template finds and applies the photographer of a photo. Rules are merged field by
 * field: the project overrides the global layer, and the photographer comes last under stricter
 * rules for modes. The result keeps its inputs, which lets forPhoto resolve again once a photo's
 * body, serial or camera matches somebody. A forced mode is stored with the template, so it still
 * holds after that second resolution.
 */
#include "credit/credit_resolved.hpp"

#include <gtest/gtest.h>

#include "credit/credit_planner.hpp"

namespace varnelt {
namespace {

using F = IPTCField;
using O = ResolvedRule::Origin;
using Rules = std::vector<std::pair<F, FieldRule>>;

// Rules are stored as given and not passed through setRule, so a case can hold combinations such
// as an empty text or a text with the clear mode.
CreditLayer layerOf(const Rules& rules, std::vector<std::string> keywords = {}) {
    CreditLayer layer;
    for (const auto& [field, rule] : rules) layer.rules.insert_or_assign(field, rule);
    layer.keywords = std::move(keywords);
    return layer;
}

CreditProject projectOf(const Rules& rules, std::vector<std::string> keywords = {}) {
    CreditProject project;
    project.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    project.name = "Maratona";
    project.overrides = layerOf(rules, std::move(keywords));
    return project;
}

// Every photographer made here has the same id, so the tests tell them apart by name and body.
CreditPhotographer photographerOf(std::string name, std::vector<std::string> bodies, const Rules& rules = {}) {
    return {"0E5B2C4A-7D1F-4C8E-9A3B-2F6D8E1C5A70", std::move(name), std::move(bodies), layerOf(rules)};
}

// The three arguments are the ways a photo can be matched, in the order in which they are tried.
// One left out stays absent, which is not the same as blank.
CreditPlanner::Photo photoWith(std::optional<std::string> body, std::optional<std::string> serial = std::nullopt,
                               std::optional<std::string> camera = std::nullopt) {
    CreditPlanner::Photo photo;
    photo.fileName = "IMG_0001.JPG";
    photo.body = std::move(body);
    photo.serial = std::move(serial);
    photo.camera = std::move(camera);
    return photo;
}

// Text and mode are merged separately, so a rule may take its text from one layer and its mode
// from another, and the origin follows the text. A field with no text anywhere gives no rule,
// unless the mode is clear.
TEST(CreditResolved, mergesTheLayersFieldByField) {
    struct Case {
        const char* what;
        Rules global;
        // Absent means that no project is passed at all, while an empty list means a project
        // without overrides.
        std::optional<Rules> project;
        std::optional<CreditPhotographer> photographer;
        F field;
        std::optional<ResolvedRule> expected;
    };
    // A project text lifts a global clear, and the caption then falls back to its default,
    // ifEmpty. A project clear keeps the global "Milano" as its text. A photographer is treated
    // differently: a text takes the mode already merged, so "Studio" over an ifEmpty rule stays
    // ifEmpty even if the photographer says clear, and a mode without a text counts only when it
    // is clear. The photographer's trimmed name beats any creator text, but a blank name changes
    // nothing. Email and website do not support add and get replace instead.
    const Case cases[] = {
        {"global text, no mode",
         {{F::creator, {"Rossi", std::nullopt}}},
         std::nullopt,
         std::nullopt,
         F::creator,
         {{"Rossi", WriteMode::replace, O::global}}},
        {"title defaults to ifEmpty",
         {{F::title, {"Gara", std::nullopt}}},
         std::nullopt,
         std::nullopt,
         F::title,
         {{"Gara", WriteMode::ifEmpty, O::global}}},
        {"origin follows the text",
         {{F::copyright, {"\u00a9 R", WriteMode::replace}}},
         Rules{{F::copyright, {std::nullopt, WriteMode::ifEmpty}}},
         std::nullopt,
         F::copyright,
         {{"\u00a9 R", WriteMode::ifEmpty, O::global}}},
        {"global clear under a project text",
         {{F::caption, {std::nullopt, WriteMode::clear}}},
         Rules{{F::caption, {"Gara", std::nullopt}}},
         std::nullopt,
         F::caption,
         {{"Gara", WriteMode::ifEmpty, O::project}}},
        {"global clear alone",
         {{F::caption, {std::nullopt, WriteMode::clear}}},
         Rules{},
         std::nullopt,
         F::caption,
         {{"", WriteMode::clear, O::global}}},
        {"project clear over a global text",
         {{F::city, {"Milano", std::nullopt}}},
         Rules{{F::city, {std::nullopt, WriteMode::clear}}},
         std::nullopt,
         F::city,
         {{"Milano", WriteMode::clear, O::global}}},
        {"project clear alone",
         {},
         Rules{{F::region, {std::nullopt, WriteMode::clear}}},
         std::nullopt,
         F::region,
         {{"", WriteMode::clear, O::project}}},
        {"add on email",
         {},
         Rules{{F::email, {"a@b.it", WriteMode::add}}},
         std::nullopt,
         F::email,
         {{"a@b.it", WriteMode::replace, O::project}}},
        {"add on people",
         {{F::personInImage, {"Anna", WriteMode::add}}},
         std::nullopt,
         std::nullopt,
         F::personInImage,
         {{"Anna", WriteMode::add, O::global}}},
        {"stored empty text is present",
         {{F::source, {"", std::nullopt}}},
         std::nullopt,
         std::nullopt,
         F::source,
         {{"", WriteMode::replace, O::global}}},
        {"nothing anywhere", {}, Rules{}, std::nullopt, F::event, std::nullopt},
        {"mode without text",
         {{F::source, {std::nullopt, WriteMode::ifEmpty}}},
         Rules{{F::source, {std::nullopt, WriteMode::add}}},
         std::nullopt,
         F::source,
         std::nullopt},
        {"photographer text takes the merged mode",
         {{F::credit, {"Agenzia", WriteMode::ifEmpty}}},
         std::nullopt,
         photographerOf("", {}, {{F::credit, {"Studio", std::nullopt}}}),
         F::credit,
         {{"Studio", WriteMode::ifEmpty, O::photographer}}},
        {"photographer clear with a text still writes",
         {{F::credit, {"Agenzia", WriteMode::ifEmpty}}},
         std::nullopt,
         photographerOf("", {}, {{F::credit, {"Studio", WriteMode::clear}}}),
         F::credit,
         {{"Studio", WriteMode::ifEmpty, O::photographer}}},
        {"photographer text over a cleared field",
         {{F::city, {std::nullopt, WriteMode::clear}}},
         std::nullopt,
         photographerOf("", {}, {{F::city, {"Roma", std::nullopt}}}),
         F::city,
         {{"Roma", WriteMode::replace, O::photographer}}},
        {"photographer add on a no-add field",
         {},
         std::nullopt,
         photographerOf("", {}, {{F::website, {"w.it", WriteMode::add}}}),
         F::website,
         {{"w.it", WriteMode::replace, O::photographer}}},
        {"photographer clear over a project text",
         {},
         Rules{{F::caption, {"Gara", std::nullopt}}},
         photographerOf("", {}, {{F::caption, {std::nullopt, WriteMode::clear}}}),
         F::caption,
         {{"", WriteMode::clear, O::photographer}}},
        {"photographer mode alone",
         {{F::title, {"Gara", std::nullopt}}},
         std::nullopt,
         photographerOf("", {}, {{F::title, {std::nullopt, WriteMode::replace}}}),
         F::title,
         {{"Gara", WriteMode::ifEmpty, O::global}}},
        {"photographer name wins",
         {{F::creator, {"Rossi", std::nullopt}}},
         std::nullopt,
         photographerOf(" Anna Bianchi\n", {}, {{F::creator, {"Altro", WriteMode::add}}}),
         F::creator,
         {{"Anna Bianchi", WriteMode::add, O::photographer}}},
        {"photographer name over its own clear",
         {},
         std::nullopt,
         photographerOf("Anna", {}, {{F::creator, {std::nullopt, WriteMode::clear}}}),
         F::creator,
         {{"Anna", WriteMode::replace, O::photographer}}},
        {"blank photographer name",
         {{F::creator, {"Rossi", std::nullopt}}},
         std::nullopt,
         photographerOf(" ", {}),
         F::creator,
         {{"Rossi", WriteMode::replace, O::global}}},
    };
    for (const auto& c : cases) {
        CreditGlobal global;
        global.layer = layerOf(c.global);
        std::optional<CreditProject> project;
        if (c.project) project = projectOf(*c.project);
        const auto resolved = CreditResolved::resolve(global, project, c.photographer);
        // A field without a rule is a valid result, so it is searched for and turned into an
        // absent value, where at() would throw.
        const auto it = resolved.rules.find(c.field);
        const std::optional<ResolvedRule> got =
            it == resolved.rules.end() ? std::nullopt : std::optional<ResolvedRule>(it->second);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(CreditResolved, carriesKeywordsProjectAndInputs) {
    CreditGlobal global;
    // Keywords are trimmed, blanks are dropped and repeats are skipped, with the global ones
    // first. "gara" and "Milano" come from here, the project repeats both, and only "nuova" is
    // added after them.
    global.layer = layerOf({}, {" gara", "Milano", "", "gara"});
    auto project = projectOf({}, {"gara ", " ", "nuova", "Milano"});
    project.client = "";
    project.codes = CreditCodeList::parse("12;Rossi");
    auto resolved = CreditResolved::resolve(global, project);
    EXPECT_EQ(resolved.keywords, (std::vector<std::string>{"gara", "Milano", "nuova"}));
    EXPECT_EQ(resolved.projectName, "Maratona");
    // An empty client counts as none. The check further down shows that two spaces are kept as
    // they are, so the test is for emptiness and not for blankness.
    EXPECT_EQ(resolved.client, std::nullopt);
    EXPECT_EQ(resolved.codes, *project.codes);
    // The inputs are kept along with the merged result, since forPhoto needs them to resolve
    // again.
    EXPECT_EQ(*resolved.global, global);
    EXPECT_EQ(*resolved.project, project);

    project.name = "";
    project.client = "  ";
    resolved = CreditResolved::resolve(global, project);
    // An empty project name stays an empty text, unlike an empty client. The name is absent only
    // when there is no project.
    EXPECT_EQ(resolved.projectName, "");
    EXPECT_EQ(resolved.client, "  ");

    const auto empty = CreditResolved::resolve(CreditGlobal());
    // Resolving an empty global template gives the same value as a default-constructed one, so
    // keeping the inputs must not make the two differ.
    EXPECT_EQ(empty, CreditResolved());
    EXPECT_TRUE(empty.rules.empty() && empty.keywords.empty() && !empty.projectName && empty.codes.isEmpty());
}

TEST(CreditResolved, findsThePhotographerOfAPhotoByBody) {
    // Names are compared without regard to case or white space, so "qz 1" matches "QZ1" and "0 3 2
    // 0 2 1" matches the serial "032021". Anna and Bruno both claim the R5, to show that list
    // order decides. Anna's empty entry must not match a photo whose body is blank.
    const std::vector<CreditPhotographer> photographers = {
        photographerOf("Anna", {"", "qz 1", "eos r5"}),
        photographerOf("Bruno", {"EOS R5", "0 3 2 0 2 1"}),
        photographerOf("Carla", {"Canon EOS R6"}),
    };
    struct Case {
        CreditPlanner::Photo photo;
        const char* name;  // null: nobody
    };
    // The fifth photo shows the order of the attempts: its body is unknown, its serial belongs to
    // Bruno and its camera to Carla, and the serial wins. A blank body and serial count as
    // missing, so the photo after it matches nobody.
    const Case cases[] = {
        {photoWith("QZ1"), "Anna"},
        {photoWith("EOSR5"), "Anna"},  // two claim it: the earlier wins
        {photoWith(std::nullopt, "032021"), "Bruno"},
        {photoWith(std::nullopt, std::nullopt, "canon\teos r6"), "Carla"},
        {photoWith("unknown", "032021", "Canon EOS R6"), "Bruno"},
        {photoWith(" ", "\n"), nullptr},
        {photoWith(std::nullopt), nullptr},
    };
    for (const auto& c : cases) {
        const auto* found = CreditPhotographer::matching(c.photo, photographers);
        // A missing result is turned into "nobody" on both sides, so a failure prints a name and a
        // null pointer is never followed.
        EXPECT_EQ(found ? found->name : "nobody", c.name ? c.name : "nobody") << c.photo.body.value_or("-");
    }
    EXPECT_EQ(CreditPhotographer::matching(photoWith("QZ1"), {}), nullptr);
}

TEST(CreditResolved, resolvesAgainForThePhotographerOfAPhoto) {
    CreditGlobal global;
    global.layer = layerOf({{F::creator, {"Rossi", std::nullopt}}, {F::city, {"Milano", std::nullopt}}});
    global.photographers = {photographerOf("Anna", {"A1"}, {{F::city, {"Roma", std::nullopt}}}),
                            photographerOf("Bruno", {"B1"})};
    // The base template is resolved without a photographer, which leaves it free to pick one for
    // each photo.
    const auto base = CreditResolved::resolve(global, projectOf({{F::event, {"Gara", std::nullopt}}}));

    const auto forAnna = base.forPhoto(photoWith("a 1"));
    // Matching through the photo must give exactly what naming the photographer directly gives,
    // the project's event rule included.
    EXPECT_EQ(forAnna, CreditResolved::resolve(global, projectOf({{F::event, {"Gara", std::nullopt}}}),
                                               global.photographers[0]));
    EXPECT_EQ(forAnna.rules.at(F::city), (ResolvedRule{"Roma", WriteMode::replace, O::photographer}));
    EXPECT_EQ(base.forPhoto(photoWith("Z9")), base);
    // The shared form returns null when nobody matches, so a caller has to fall back to the base
    // template itself. forPhoto does that already and returns an equal template.
    EXPECT_EQ(base.forPhotoShared(photoWith("Z9")), nullptr);
    // Photos of one photographer share one template, made once.
    EXPECT_EQ(base.forPhotoShared(photoWith("A1")), base.forPhotoShared(photoWith("a1")));

    // A copy whose inputs are changed resolves from what it holds now, not from its original.
    auto changed = base;
    // Only the stored mode is changed here, and the rules of the copy stay as they were. The new
    // mode shows up when the copy resolves again for a photo, and a template already made for Anna
    // from the base must not be used for it.
    changed.forcedMode = WriteMode::ifEmpty;
    EXPECT_EQ(changed.forPhoto(photoWith("A1")).rules.at(F::event).mode, WriteMode::ifEmpty);
    EXPECT_EQ(base.forPhoto(photoWith("A1")).rules.at(F::event).mode, WriteMode::replace);

    // A chosen photographer is never replaced by the photo's.
    const auto chosen = CreditResolved::resolve(global, std::nullopt, global.photographers[1]);
    // Body A1 belongs to Anna, but Bruno was named explicitly, so the photo has no say.
    EXPECT_EQ(chosen.forPhoto(photoWith("A1")), chosen);

    // Forcing: clear stores ifEmpty, drops clear rules, and survives matching a photographer.
    auto withClear = global;
    withClear.layer.rules.insert_or_assign(F::caption, FieldRule{std::nullopt, WriteMode::clear});
    // Forcing clear would otherwise turn every rule into an erasure. It becomes ifEmpty instead,
    // and the caption rule is removed because it has no text to write.
    const auto forced = CreditResolved::resolve(withClear).forcing(WriteMode::clear);
    EXPECT_EQ(forced.forcedMode, WriteMode::ifEmpty);
    EXPECT_FALSE(forced.rules.contains(F::caption));
    for (const auto& [field, rule] : forced.rules) EXPECT_EQ(rule.mode, WriteMode::ifEmpty) << toText(field);
    const auto forcedAnna = forced.forPhoto(photoWith("A1"));
    EXPECT_EQ(forcedAnna.forcedMode, WriteMode::ifEmpty);
    // Anna's name would resolve to replace on its own. It gets ifEmpty here because the forced
    // mode is applied again after her layer is merged.
    EXPECT_EQ(forcedAnna.rules.at(F::creator), (ResolvedRule{"Anna", WriteMode::ifEmpty, O::photographer}));
    EXPECT_EQ(forcedAnna.rules.at(F::city), (ResolvedRule{"Roma", WriteMode::ifEmpty, O::photographer}));

    // Forcing add reaches every rule, a no-add field's too.
    auto withEmail = global;
    withEmail.layer.rules.insert_or_assign(F::email, FieldRule{"a@b.it", std::nullopt});
    const auto added = CreditResolved::resolve(withEmail).forcing(WriteMode::add);
    // Merging turns add on an email into replace, but forcing sets the mode afterwards and does
    // not repeat that adjustment. Code that receives forced rules must therefore expect add on
    // such a field; the planner treats it as a replacement.
    EXPECT_EQ(added.rules.at(F::email).mode, WriteMode::add);
}

}  // namespace
}  // namespace varnelt
