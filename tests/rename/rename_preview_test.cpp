/*
 * Builds whole previews from in-memory files, rules and folder listings and checks the planned
 * names with their errors and warnings. Batch bundles the inputs and passes them to both
 * RenamePreview::build and RenamePreview::steps, so a step-by-step explanation can be held against
 * the plan it explains. The describe functions flatten a plan into one string per file, which lets
 * a large table state names and problems together. Further tests cover twins that follow a primary
 * file, the conditions for applying a preview, the shared budget for slow patterns, and the
 * reading of policies and name stems.
 */
#include "rename/rename_preview.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pinned_locale.hpp"

namespace varnelt {
namespace {

using Op = RenameOperation;
using Names = std::vector<std::string>;

// Fills the last place of a UUID-shaped text, so n has to be a single digit; 10 would make the id
// one character too long.
std::string id(int n) { return "00000000-0000-4000-8000-00000000000" + std::to_string(n); }

// The number ends up in the rule's id, which is how changedFiles and the steps refer back to it.
// Unless told otherwise the rule is enabled and has no conditions.
Rule rule(int n, RuleAction action, std::vector<RuleCondition> conditions = {}, bool enabled = true) {
    return Rule(id(n), std::move(action), std::move(conditions), enabled);
}

// Case-sensitive and applied to every match, so replacing a leaves a capital A alone.
Rule replace(int n, std::string from, std::string to, std::vector<RuleCondition> conditions = {}) {
    return rule(n, RuleAction::operation(Op::replace(Anchor{std::move(from), true, Occurrence::all}, std::move(to))),
                std::move(conditions));
}

Rule named(int n, std::string base) {
    return rule(n, RuleAction::format(NameFormat{std::move(base), Counter{}, LongNight::off(), false}));
}

// The optional details stay empty, so the name and the folder are all that the rules can learn
// from the subject.
RenameSubject file(std::string name, std::string folder = "/f") {
    return RenameSubject(FileName::parse(name), std::move(folder), std::nullopt, std::nullopt, std::nullopt, {});
}

// Switches twin grouping on for these extensions. They are given in lower case while the files use
// CR2 and JPG, so the matching has to ignore case.
TwinOptions twinsFor(std::initializer_list<const char*> extensions) {
    TwinOptions options{true, {}};
    for (const char* e : extensions) options.extensions.insert(e);
    return options;
}

// The table fills this aggregate by position, so reordering the fields would change the meaning of
// its rows. A row may stop early and then gets markError and no twins.
struct Batch {
    std::vector<RenameSubject> subjects;
    std::vector<Rule> rules;
    // Maps a folder to the names in it. A folder that is absent differs from one with an empty
    // set: the first leads to folderNotListed on changed files, the second says that no name is
    // taken.
    RenamePreview::ExistingNames listed;
    DuplicatePolicy policy = DuplicatePolicy::markError;
    TwinOptions twins{false, {}};

    // Made from the current rules at each call, so a test may fill in the rules after creating the
    // batch.
    RuleStack stack() const { return RuleStack{{}, rules}; }
    // The fixed order and UTC keep sorting and the machine's time zone out of the results.
    RenamePreview build() const {
        return RenamePreview::build(subjects, stack(), listed, twins, BatchOrder::asGiven, TimeZone::utc(), "?",
                                    policy);
    }
    // Receives the same inputs as build except the duplicate policy, so the steps tell what the
    // rules did and not which suffix a clash added afterwards.
    std::vector<RuleStep> steps(std::size_t index) const {
        return RenamePreview::steps(index, subjects, stack(), listed, twins, BatchOrder::asGiven, TimeZone::utc(), "?");
    }
};

// "new name", then " !error[:name]" per error and " ~warning[:names]" per warning.
std::string describe(const PlannedRename& item) {
    std::string out = item.newName.fullName();
    // Errors are printed in the order the preview holds them, so an expected string pins that
    // order too: invalidCharacters has to stand before duplicateInBatch.
    for (const auto& e : item.errors) {
        out += " !" + std::string(toText(e.kind));
        if (e.kind == NameError::Case::existingFile) out += ":" + e.name;
    }
    for (const auto& w : item.warnings) {
        out += " ~" + std::string(toText(w.kind));
        for (std::size_t k = 0; k < w.names.size(); ++k) out += (k ? "," : ":") + w.names[k];
    }
    return out;
}

// Keeps the order of the items, which matches the order of the subjects here, so expected lists
// can be read beside the files.
Names describe(const RenamePreview& preview) {
    Names out;
    for (const auto& item : preview.items) out.push_back(describe(item));
    return out;
}

// Two names clash when they differ at most in case and share a folder, whether the other one comes
// from the batch or from the listing. The listed name of a batch file that is itself renamed away
// counts as free.
TEST(RenamePreview, findsClashesWithinTheBatchAndWithListedFiles) {
    // Rows with twins have to spell out the policy even when it is the default, because an
    // aggregate cannot skip the field in between.
    const auto mark = DuplicatePolicy::markError;
    const auto suffix = DuplicatePolicy::addSuffix;
    struct Case {
        const char* what;
        Batch batch;
        Names expected;
    };
    // The swap goes through a spare name: a becomes X, b becomes a, then X becomes b. In the row
    // on numbering, Trip.jpg and trip-3.jpg are listed, so the jpg files get -2, then -4 because 3
    // is taken, then -5 for the one ending in JPG. The CR2 files count separately and get Trip and
    // Trip-2. Twins share one suffix: a listed Trip.jpg pushes the CR2 to -2 along with its JPG.
    // Left-behind names are sorted by number, with alt2 before alt10.
    const std::vector<Case> cases = {
        {"a listed file of another case is taken",
         {{file("a.jpg")}, {replace(1, "a", "b")}, {{"/f", {"a.jpg", "B.JPG"}}}},
         {"b.jpg !existingFile:B.JPG"}},
        {"a swap inside the batch is no clash",
         {{file("a.jpg"), file("b.jpg")},
          {replace(1, "a", "X"), replace(2, "b", "a"), replace(3, "X", "b")},
          {{"/f", {"a.jpg", "b.jpg"}}}},
         {"b.jpg", "a.jpg"}},
        {"a file of the batch that keeps its name",
         {{file("a.jpg"), file("b.jpg")}, {replace(1, "a", "b")}, {{"/f", {"a.jpg", "b.jpg"}}}},
         {"b.jpg !duplicateInBatch", "b.jpg !duplicateInBatch"}},
        {"... moves the renamed one under addSuffix",
         {{file("a.jpg"), file("b.jpg")}, {replace(1, "a", "b")}, {{"/f", {"a.jpg", "b.jpg"}}}, suffix},
         {"b-2.jpg", "b.jpg"}},
        {"names that differ in case clash",
         {{file("X1.jpg"), file("x1.JPG")}, {replace(1, "1", "")}, {{"/f", {}}}},
         {"X.jpg !duplicateInBatch", "x.JPG !duplicateInBatch"}},
        {"... but not in two folders",
         {{file("X1.jpg"), file("x1.JPG", "/g")}, {replace(1, "1", "")}, {{"/f", {}}, {"/g", {}}}},
         {"X.jpg", "x.JPG"}},
        {"... and the second in group order moves under addSuffix",
         {{file("X1.jpg"), file("x1.JPG")}, {replace(1, "1", "")}, {{"/f", {}}}, suffix},
         {"X.jpg", "x-2.JPG"}},
        {"a listed name moves a file to -2",
         {{file("IMG_1.jpg")}, {named(1, "Trip")}, {{"/f", {"IMG_1.jpg", "Trip.jpg"}}}, suffix},
         {"Trip-2.jpg"}},
        {"... and to -3 when -2 is listed too",
         {{file("IMG_1.jpg")}, {named(1, "Trip")}, {{"/f", {"IMG_1.jpg", "Trip.JPG", "trip-2.jpg"}}}, suffix},
         {"Trip-3.jpg"}},
        {"numbers go on per base and shape: another extension has its own",
         {{file("IMG_1.jpg"), file("IMG_2.CR2"), file("IMG_3.jpg"), file("IMG_4.CR2"), file("IMG_5.JPG")},
          {named(1, "Trip")},
          {{"/f", {"Trip.jpg", "trip-3.jpg"}}},
          suffix},
         {"Trip-2.jpg", "Trip.CR2", "Trip-4.jpg", "Trip-2.CR2", "Trip-5.JPG"}},
        {"the first of two keeps the plain base",
         {{file("IMG_1.jpg"), file("IMG_2.jpg")}, {named(1, "Trip")}, {{"/f", {}}}, suffix},
         {"Trip.jpg", "Trip-2.jpg"}},
        {"a twin pair moves together",
         {{file("IMG_1.CR2"), file("IMG_1.JPG")},
          {named(1, "Trip")},
          {{"/f", {"Trip.jpg"}}},
          suffix,
          twinsFor({"cr2", "jpg"})},
         {"Trip-2.CR2", "Trip-2.JPG"}},
        {"a clip's companion keeps what follows the clip's base",
         {{file("C0001.MP4"), file("C0001M01.XML")},
          {named(1, "Clip")},
          {{"/f", {"clip.mp4"}}},
          suffix,
          twinsFor({"mp4", "xml"})},
         {"Clip-2.MP4", "Clip-2M01.XML"}},
        {"a group that clashes with itself is left to the duplicate check",
         {{file("IMG_1.jpg"), file("img_1.JPG")}, {named(1, "Trip")}, {{"/f", {}}}, suffix, twinsFor({"jpg"})},
         {"Trip.jpg !duplicateInBatch", "Trip.JPG !duplicateInBatch"}},
        {"an unlisted folder: changed items are unchecked, unchanged ones still get name errors",
         {{file("a.jpg", "/g"), file(".x", "/g")}, {replace(1, "a", "b")}, {{"/f", {"b.jpg"}}}},
         {"b.jpg ~folderNotListed", ".x !startsWithDot"}},
        {"a name that is not UTF-8 keeps its bytes, marked; its neighbours are renamed",
         {{file("caf\xE9.jpg"), file("IMG_2.jpg")}, {named(1, "Trip")}, {{"/f", {}}}, suffix},
         {"caf\xE9.jpg !notText", "Trip.jpg"}},
        {"... and a prefix leaves it alone too, with its twin",
         {{file("caf\xE9.CR2"), file("caf\xE9.JPG"), file("b.jpg")},
          {rule(1, RuleAction::operation(Op::insert("2024_", InsertPosition::start())))},
          {{"/f", {}}},
          suffix,
          twinsFor({"cr2", "jpg"})},
         {"caf\xE9.CR2 !notText", "caf\xE9.JPG !notText", "2024_b.jpg"}},
        {"name checks come before the clash errors",
         {{file("a.jpg"), file("b.jpg")}, {replace(1, "a", ":"), replace(2, "b", ":")}, {{"/f", {}}}},
         {":.jpg !invalidCharacters !duplicateInBatch", ":.jpg !invalidCharacters !duplicateInBatch"}},
        {"a sidecar named after its photo follows a change of extension",
         {{file("IMG_1.CR2"), file("IMG_1.CR2.xmp")},
          {rule(1, RuleAction::operation(Op::setExtension("DNG")), {RuleCondition::kind({FileKind::raw})})},
          {{"/f", {}}},
          mark,
          twinsFor({"cr2", "xmp"})},
         {"IMG_1.DNG", "IMG_1.DNG.xmp"}},
        {"a twin left out of the batch, and other files of the same stem",
         {{file("IMG_1.CR2")},
          {replace(1, "IMG", "Trip")},
          {{"/f", {"IMG_1.CR2", "IMG_1.txt", "IMG_1.JPG", "IMG_1.alt10", ".IMG_1.txt", "IMG_1.alt2", "IMG_1.CR2.xmp"}}},
          mark,
          twinsFor({"cr2", "jpg"})},
         {"Trip_1.CR2 ~incompleteTwins:IMG_1.JPG ~sameBaseLeftBehind:IMG_1.alt2,IMG_1.alt10,IMG_1.CR2.xmp,IMG_1.txt"}},
        {"... and no such warnings with twins off",
         {{file("IMG_1.CR2")}, {replace(1, "IMG", "Trip")}, {{"/f", {"IMG_1.CR2", "IMG_1.txt", "IMG_1.JPG"}}}},
         {"Trip_1.CR2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.batch.build()), c.expected) << c.what;
}

// The three IMG files form one group led by the CR2, and DSC_2.jpg stands alone. Members take over
// the base from the primary but keep an extension of their own, which rule 2 changes separately.
TEST(RenamePreview, membersFollowTheirPrimaryAndRulesAreCountedPerFile) {
    const auto image = RuleCondition::kind({FileKind::image});
    Batch batch{
        {file("IMG_1.CR2"), file("IMG_1.jpg"), file("IMG_1-edit.jpg"), file("DSC_2.jpg")},
        {replace(1, "IMG", "Trip"), rule(2, RuleAction::operation(Op::changeExtensionCase(CaseStyle::upper)), {image}),
         rule(3, RuleAction::operation(Op::insert("x", InsertPosition::end())), {}, false)},
        {{"/f", {}}},
        DuplicatePolicy::markError,
        twinsFor({"cr2", "jpg"})};
    const auto preview = batch.build();
    EXPECT_EQ(describe(preview), (Names{"Trip_1.CR2", "Trip_1.JPG", "Trip_1-edit.JPG", "DSC_2.JPG"}));
    // A member points to its primary by position in the batch; the primary itself has no index.
    EXPECT_EQ(preview.items[1].primaryIndex, 0u);
    EXPECT_EQ(preview.items[0].primaryIndex, std::nullopt);
    // Rule 1 changes the three IMG files and rule 2 the three jpg files. The disabled rule 3 has
    // no entry at all, not one with zero.
    EXPECT_EQ(preview.changedFiles, (std::map<std::string, std::int64_t>{{id(1), 3}, {id(2), 3}}));
    // Counts files and not rule hits: the six hits above fall on four files.
    EXPECT_EQ(preview.changedCount(), 4u);
    EXPECT_TRUE(preview.canApply());

    // steps explain each name as build made it; a member's steps carry its primary's rule ids.
    using Steps = std::vector<RuleStep>;
    // A rule that does nothing to the file still gets a step, with the name carried over and
    // false, as the disabled rule 3 shows.
    EXPECT_EQ(
        batch.steps(1),
        (Steps{{id(1), {"Trip_1", "jpg"}, true}, {id(2), {"Trip_1", "JPG"}, true}, {id(3), {"Trip_1", "JPG"}, false}}));
    EXPECT_EQ(batch.steps(0), (Steps{{id(1), {"Trip_1", "CR2"}, true},
                                     {id(2), {"Trip_1", "CR2"}, false},
                                     {id(3), {"Trip_1", "CR2"}, false}}));
    // The last step must end at the name that build planned, for the primary, its members and the
    // single file alike.
    for (std::size_t i = 0; i < batch.subjects.size(); ++i)
        EXPECT_EQ(batch.steps(i).back().name, preview.items[i].newName) << i;
    // An index outside the batch gives an empty list. With four files, 4 is the first such index,
    // and SIZE_MAX would wrap to 0 if one were added to it.
    EXPECT_TRUE(batch.steps(4).empty());
    EXPECT_TRUE(batch.steps(SIZE_MAX).empty());
}

TEST(RenamePreview, aMemberExtensionRuleSeesTheMemberOwnNameAsTheRulesLeftIt) {
    // The member's own run decides its extension, with its base as the earlier rules made it.
    const auto hasTrip = RuleCondition::nameContains(Anchor{"Trip", true, Occurrence::all});
    // Its condition holds only once rule 1 has put Trip into the base. If the member were tested
    // under its old name IMG_1, the extension would stay jpg.
    const Rule jpeg = rule(2, RuleAction::operation(Op::setExtension("jpeg")), {hasTrip});
    struct Case {
        std::vector<Rule> rules;
        std::string expected;  // the member's new name
    };
    // In the second row rule 3 replaces Trip after the extension was set. The condition no longer
    // fits the final name Day_1, but jpeg has to stay, because rules are judged at their own turn.
    const std::vector<Case> cases = {
        {{replace(1, "IMG", "Trip"), jpeg}, "Trip_1.jpeg"},
        {{replace(1, "IMG", "Trip"), jpeg, replace(3, "Trip", "Day")}, "Day_1.jpeg"},
    };
    for (const auto& c : cases) {
        const Batch batch{{file("IMG_1.CR2"), file("IMG_1.jpg")},
                          c.rules,
                          {{"/f", {}}},
                          DuplicatePolicy::markError,
                          twinsFor({"cr2", "jpg"})};
        const auto preview = batch.build();
        // Confirms that the jpg is still treated as a member, so the extension was decided inside
        // a group and not for a file on its own.
        EXPECT_EQ(preview.items[1].primaryIndex, 0u) << c.expected;
        EXPECT_EQ(preview.items[1].newName.fullName(), c.expected);
        EXPECT_EQ(batch.steps(1).back().name, preview.items[1].newName) << c.expected;
    }
}

// An error outranks a warning, and a warning outranks unchanged. Applying takes at least one
// changed file and no errors.
TEST(RenamePreview, statusesAndTheApplyGate) {
    Batch batch{{file("a.jpg"), file("b.jpg"), file("c.jpg")}, {replace(1, "a", "A")}, {{"/f", {}}}};
    auto preview = batch.build();
    EXPECT_EQ(preview.items[0].status(), PreviewStatus::ok);  // a change of case is a change
    EXPECT_EQ(preview.items[1].status(), PreviewStatus::unchanged);
    EXPECT_EQ(preview.changedCount(), 1u);
    EXPECT_TRUE(preview.canApply());
    // Problems are added by hand to a finished preview. This works because status, hasErrors and
    // canApply look at the items as they are now and not at a result kept from build.
    preview.items[1].warnings.push_back(PreviewWarning::folderNotListed());
    EXPECT_EQ(preview.items[1].status(), PreviewStatus::warning);
    preview.items[2].errors.push_back(NameError::duplicateInBatch());
    preview.items[2].warnings.push_back(PreviewWarning::folderNotListed());
    EXPECT_EQ(preview.items[2].status(), PreviewStatus::error);
    EXPECT_TRUE(preview.hasErrors());
    EXPECT_FALSE(preview.canApply());

    // Without rules the name stays as it is, and a preview that changes nothing cannot be applied
    // even though it has no errors.
    const auto unchanged = Batch{{file("a.jpg")}, {}, {}}.build();
    EXPECT_FALSE(unchanged.canApply());
    // An empty batch is valid input and gives an empty preview.
    const auto empty = Batch{}.build();
    EXPECT_TRUE(empty.items.empty());
    EXPECT_TRUE(empty.changedFiles.empty());
    EXPECT_FALSE(empty.canApply());
}

// Guarded by the test's CTest timeout: a few milliseconds a name, the pattern must be refused
// once its budget for the preview is spent, not searched 10,000 times.
TEST(RenamePreview, aSlowPatternSpendsOneBudgetPerPreview) {
    Batch batch;
    // No name contains a b, so the pattern must fail on each one, and (a+)+ can split seventeen
    // letters in 2^16 = 65,536 ways. One such search still ends by itself; only the total over the
    // batch becomes too much. The names are all equal, but just the warnings are looked at, so
    // clashes do not matter.
    for (int i = 0; i < 10000; ++i) batch.subjects.push_back(file(std::string(17, 'a') + ".jpg"));
    batch.rules = {rule(1, RuleAction::operation(Op::replaceRegex("^(a+)+b", "x", Occurrence::all, true)))};
    batch.listed = {{"/f", {}}};
    const auto preview = batch.build();
    // The check for an empty list comes first, because a file that was searched before the budget
    // ran out has no warning to read.
    const auto refused = std::count_if(preview.items.begin(), preview.items.end(), [](const PlannedRename& item) {
        return !item.warnings.empty() && item.warnings[0].issue.issue == OperationIssue::invalidPattern();
    });
    // Leaves room for at most 999 files to be searched before the refusal sets in, without fixing
    // the exact point.
    EXPECT_GT(refused, 9000);
    // By the last file the budget is long spent, and one refused rule must add one warning, not
    // several.
    EXPECT_EQ(preview.items.back().warnings.size(), 1u);
}

// Reading is strict: a wrong capital, a number or an object throws and does not fall back to a
// default policy.
TEST(RenamePreview, duplicatePolicyReadsOnlyItsCaseNames) {
    EXPECT_EQ(nlohmann::json("addSuffix").get<DuplicatePolicy>(), DuplicatePolicy::addSuffix);
    EXPECT_EQ(nlohmann::json("markError").get<DuplicatePolicy>(), DuplicatePolicy::markError);
    EXPECT_EQ(nlohmann::json(DuplicatePolicy::addSuffix), "addSuffix");
    for (const auto& bad : {nlohmann::json("AddSuffix"), nlohmann::json(1), nlohmann::json::object()})
        EXPECT_THROW(bad.get<DuplicatePolicy>(), nlohmann::json::exception) << bad.dump();
}

// Extensions are dropped from the end one after another until one does not qualify, and the stem
// that remains is returned in composed form.
TEST(RenamePreview, nameStemsDropShortLetteredExtensions) {
    // IMG_0001.CR2.xmp loses xmp, then CR2, and stops at IMG_0001. The ending 2024 stays because
    // it has no letter, backup because it is too long, and the accented one because only plain
    // letters count. A dot at the very start or the very end does not begin an extension.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"IMG_0001.CR2.xmp", "IMG_0001"},
        {"photo.2024", "photo.2024"},
        {"notes.backup", "notes.backup"},
        {".hidden", ".hidden"},
        {"a.b1", "a"},
        {"Cafe\u0301.jpg", "Caf\u00E9"},
        {"x.j\u00E9g", "x.j\u00E9g"},
        {"x.", "x."},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(RenamePreview::nameStem(name), stem) << name;
}

}  // namespace
}  // namespace varnelt
