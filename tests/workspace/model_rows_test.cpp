// Row states, filters and counts over rows made by hand.
#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

namespace {

using test::readRow;
using test::rule;

// Checks how the model judges photo rows against a credit template: the state of a single row
// first, then the counts, filters and issue totals built on such states. A test sets a library,
// hands over rows made by hand and lets the judging that follows come to an end, because counts
// and filters settle only then. rowState works out one row directly, which makes it the yardstick
// for the judgements the model keeps. The later tests change templates or rows while a judging is
// under way and check that no stale result gets through.
const std::string kProject = "33333333-3333-4333-8333-333333333333";

}  // namespace

namespace varnelt::workspace {
// GoogleTest finds PrintTo through the namespace of the argument's type, so both overloads have to
// sit in varnelt::workspace; in the unnamed namespace above they would not be found. The case is a
// scoped enum without a stream form here, hence the cast: a failure shows its number, then
// changes/conflicts, then the error text.
void PrintTo(const RowState& state, std::ostream* out) {
    *out << static_cast<int>(state.caso) << " " << state.changes << "/" << state.conflicts << " " << state.error;
}
// The figures carry no labels, so a failed comparison is read by position: total, changing,
// unchanged, conflicts, skipped, signed.
void PrintTo(const StateCounts& c, std::ostream* out) {
    *out << c.total << " " << c.changing << " " << c.unchanged << " " << c.conflicts << " " << c.skipped << " "
         << c.signed_;
}
}  // namespace varnelt::workspace

class ModelRows : public test::WorkspaceTest {};

// The cases pin which reason wins when several apply to one row: a read error beats being a twin,
// and being a twin beats not having been read yet.
TEST_F(ModelRows, judgesEachRowInItsOrder) {
    auto model = makeModel(memory);
    CreditLibrary library;
    rule(library.global.layer, IPTCField::creator, "Bea", WriteMode::ifEmpty);
    rule(library.global.layer, IPTCField::copyright, "\u00a9 Bea");
    library.global.layer.keywords = {"sport"};
    model->setLibrary(library);
    const CreditResolved resolved = model->activeResolved();
    // With a copyright the planner also marks the status; these photos have it already.
    const IPTCValues done = {
        {IPTCField::creator, "Bea"}, {IPTCField::copyright, "\u00a9 Bea"}, {IPTCField::copyrightStatus, "True"}};

    PhotoRow twinWithError = readRow("e.heic", {}, CreditTarget::twinOfRaw());
    twinWithError.readError = "the .xmp file can't be read";
    PhotoRow unreadTwin = readRow("t.heic", {}, CreditTarget::twinOfRaw());
    // An empty current means the photo's values have not been read. On this twin that must not
    // show as reading, unlike the plain u.jpg below.
    unreadTwin.current.reset();
    PhotoRow unread = readRow("u.jpg");
    unread.current.reset();
    PhotoRow keywordsOnly = readRow("k.jpg", done);
    PhotoRow keptOnly = readRow("o.jpg", done);
    // The creator "Ada" stays because the rule writes only if empty, and everything else already
    // matches, so the row has 0 changes and 1 conflict.
    keptOnly.current->setValue(IPTCField::creator, "Ada");
    keptOnly.current->keywords = {"sport"};
    PhotoRow same = readRow("s.jpg", done);
    same.current->keywords = {"sport"};
    PhotoRow replaced = readRow("r.jpg", done);
    // Here the other value gets overwritten, so the same field counts twice: once as a change and
    // once as a conflict.
    replaced.current->setValue(IPTCField::copyright, "\u00a9 Ada");
    replaced.current->keywords = {"sport"};

    struct Case {
        PhotoRow row;
        RowState state;
    };
    const std::vector<Case> cases = {
        {twinWithError, RowState::unreadable("the .xmp file can't be read")},
        {unreadTwin, RowState::of(RowState::Case::twin)},
        {readRow("c.jpg", {}, CreditTarget::signed_()), RowState::of(RowState::Case::signed_)},
        {readRow("x.psd", {}, CreditTarget::unsupported()), RowState::of(RowState::Case::unsupported)},
        {unread, RowState::of(RowState::Case::reading)},
        {keywordsOnly, RowState::changed(1, 0)},     // keywords to add count as one change
        {keptOnly, RowState::changed(0, 1)},         // an only-if-empty value meets another one
        {same, RowState::of(RowState::Case::same)},  // the date token with no date writes nothing
        {replaced, RowState::changed(1, 1)},
    };
    Rows rows;
    for (const auto& c : cases) {
        // Judges the row before the model holds any rows, so the result depends on nothing but the
        // row and the template passed in.
        EXPECT_EQ(model->rowState(c.row, resolved), c.state) << c.row.url;
        rows.push_back(c.row);
    }
    model->setRows(rows);
    ASSERT_TRUE(test::waitJudged(*model));
    // The five figures after the total add up to 10 for 9 rows because r.jpg counts both as
    // changing and as conflicting. The o.jpg row has a conflict but no change, so it is not among
    // the changing ones.
    EXPECT_EQ(model->stateCounts(resolved), (StateCounts{9, 2, 2, 2, 3, 1}));

    auto names = [](const Rows& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.url.filename().string());
        return out;
    };
    model->setFilter(PhotoFilter::changing);
    EXPECT_EQ(names(model->rowsToApply()), (std::vector<std::string>{"k.jpg", "r.jpg"}));
    // Without a selection the hidden rows are counted over the whole list: 9 rows less the 2 that
    // pass.
    EXPECT_EQ(model->hiddenByFilter(), 7);
    model->setFilter(PhotoFilter::conflicts);
    EXPECT_EQ(names(model->rowsToApply()), (std::vector<std::string>{"o.jpg", "r.jpg"}));
    // With a selection, only selected rows that also pass the filter are applied: o.jpg has a
    // conflict but is not selected. The hidden count then covers the selection alone, here k.jpg
    // and s.jpg.
    model->setSelection({"/shoot/r.jpg", "/shoot/k.jpg", "/shoot/s.jpg"});
    EXPECT_EQ(names(model->rowsToApply()), (std::vector<std::string>{"r.jpg"}));
    EXPECT_EQ(model->hiddenByFilter(), 2);
    model->setFilter(PhotoFilter::all);
    // The result follows the order of the rows, not the order in which the selection was given.
    EXPECT_EQ(names(model->rowsToApply()), (std::vector<std::string>{"k.jpg", "s.jpg", "r.jpg"}));
    EXPECT_EQ(model->hiddenByFilter(), 0);
    EXPECT_EQ(photoFilterFromRaw("toFix"), PhotoFilter::toFix);
    // The raw name has to match in case as well; an unknown one gives an empty result instead of a
    // default filter.
    EXPECT_FALSE(photoFilterFromRaw("ToFix"));
}

// The five rows are chosen so that each total leaves some of them out: the twin drops out of all
// of them, the signed photo only out of the missing values.
TEST_F(ModelRows, countsRightsMissingValuesAuthorsAndBodies) {
    auto model = makeModel(memory);
    CreditLibrary library;
    // The token stands for a photographer's name, so the known authors must list "Carla" and never
    // the token itself.
    rule(library.global.layer, IPTCField::creator, "{fotografo}");
    rule(library.global.layer, IPTCField::title, "Race");
    rule(library.global.layer, IPTCField::caption, "", WriteMode::clear);
    CreditPhotographer photographer;
    photographer.id = "44444444-4444-4444-8444-444444444444";
    photographer.name = "Carla";
    library.global.photographers.push_back(photographer);
    CreditProject project;
    project.id = kProject;
    project.name = "Stock";
    project.kind = JobKind::stock;
    rule(project.overrides, IPTCField::creator, "Dario");
    library.projects.push_back(project);
    model->setLibrary(library);
    EXPECT_EQ(model->knownAuthors(), (std::vector<std::string>{"Carla"}));
    model->setActiveProject(kProject);
    // The active project's own creator joins the list, ahead of the photographers.
    EXPECT_EQ(model->knownAuthors(), (std::vector<std::string>{"Dario", "Carla"}));
    EXPECT_EQ(model->activeJobKind(), JobKind::stock);

    // The photo's own zone decides the year: 00:30 on New Year's Day in UTC+1 is still 2023 in UTC.
    PhotoRow newYear = readRow("n.jpg", {{IPTCField::caption, "old"}, {IPTCField::creator, "Someone Else"}});
    newYear.facts.date =
        std::chrono::sys_days{std::chrono::year{2023} / 12 / 31} + std::chrono::hours(23) + std::chrono::minutes(30);
    // The date is held in UTC, so shotYear has to add the zone first: 23:30 on 31 December 2023
    // plus 3600 seconds falls in 2024.
    newYear.facts.timeZone = TimeZone::fixedOffset(3600);
    newYear.facts.serial = "S1";
    EXPECT_EQ(newYear.shotYear(), 2024);
    PhotoRow signedRow = readRow("g.jpg", {}, CreditTarget::signed_());
    signedRow.facts.camera = "Cam";
    PhotoRow twin = readRow("t.heic", {}, CreditTarget::twinOfRaw());
    twin.facts.body = "QZ1";
    PhotoRow bodied = readRow("b.jpg", {{IPTCField::creator, "Dario"}});
    bodied.facts.body = "QZ1";
    PhotoRow bodied2 = bodied;
    bodied2.url = "/shoot/b2.jpg";
    model->setRows({newYear, signedRow, twin, bodied, bodied2});

    // The check looks at the values as they would be after applying: n.jpg has the caption "old"
    // now, yet counts as missing one because the template clears it. The 3 photos are n.jpg, b.jpg
    // and b2.jpg.
    const auto missing = model->missingAfterApply(model->activeResolved(), JobKind::stock);
    // The title is written everywhere; the caption is cleared, so it is missing in each photo.
    EXPECT_EQ(missing.fields, (std::map<IPTCField, int>{{IPTCField::caption, 3}}));
    EXPECT_EQ(missing.keywords, 3);
    // The same photos lack nothing for a general job, so the demands come from the job kind and
    // not from the template.
    EXPECT_TRUE(model->missingAfterApply(model->activeResolved(), JobKind::general).isEmpty());

    ASSERT_TRUE(test::waitJudged(*model));
    const auto issues = model->rightsIssueCounts();
    EXPECT_EQ(issues.at(RightsIssue::otherAuthor), 1);  // "Someone Else"
    EXPECT_EQ(issues.at(RightsIssue::noCreator), 1);    // the signed photo still counts; the twin does not
    model->setFilter(PhotoFilter::toFix);
    // All rows but the twin pass. b.jpg and b2.jpg are among them although their creator is a
    // known author, so this filter takes in more than the two issues counted above.
    EXPECT_EQ(model->filteredRows().size(), 4u);

    const auto bodies = model->bodiesInPhotos();
    // QZ1 gives one entry; the other two come from n.jpg, which has only a serial set, and g.jpg,
    // which has only a camera. The twin also carries QZ1 but is not counted, which leaves 2.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0], (std::pair<std::string, int>{"QZ1", 2}));
}

// Each step changes one input of the judgements, a row's values, error or target, the library or
// the active project, and then compares again. An input left out when deciding what can be reused
// would show up at its own step.
TEST_F(ModelRows, reusedJudgementsFollowEveryChangeOfTheirInputs) {
    auto model = makeModel(memory);
    CreditLibrary library;
    rule(library.global.layer, IPTCField::creator, "Bea", WriteMode::ifEmpty);
    rule(library.global.layer, IPTCField::copyright, "\u00a9 Bea");
    CreditProject project;
    project.id = kProject;
    project.name = "Stock";
    project.kind = JobKind::stock;
    rule(project.overrides, IPTCField::creator, "Dario");
    library.projects.push_back(project);
    model->setLibrary(library);
    Rows rows = {
        readRow("a.jpg", {{IPTCField::creator, "Bea"}}),
        readRow("b.jpg", {{IPTCField::creator, "Ada"}}),
        readRow("c.jpg", {}, CreditTarget::signed_()),
        readRow("d.jpg", {{IPTCField::copyright, "\u00a9 Bea"}}),
        readRow("e.heic", {}, CreditTarget::twinOfRaw()),
        readRow("f.nef", {{IPTCField::creator, "Dario"}}, CreditTarget::sidecar("/shoot/f.xmp")),
    };
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        test::expectJudgedAfresh(*model);
    };
    model->setRows(rows);
    check("first rows");
    const StateCounts first = model->stateCounts(model->activeResolved());

    rows[1].current->setValue(IPTCField::creator, "Bea");
    rows[1].current->setValue(IPTCField::copyright, "\u00a9 Bea");
    model->setRows(rows);
    check("values read again");
    // b.jpg's creator no longer differs from the only-if-empty "Bea", so it leaves the conflicting
    // rows. The inequality proves that this step really altered the outcome; otherwise a stale
    // result could pass unnoticed.
    EXPECT_NE(model->stateCounts(model->activeResolved()), first);
    rows[0].readError = "the file can't be read";
    model->setRows(rows);
    check("a read error");
    rows[3].target = CreditTarget::signed_();  // the same rows for the views, judged otherwise
    model->setRows(rows);
    check("a target");

    const StateCounts before = model->stateCounts(model->activeResolved());
    rule(library.global.layer, IPTCField::copyright, "\u00a9 Ada");
    model->setLibrary(library);
    check("the library");
    EXPECT_NE(model->stateCounts(model->activeResolved()), before);
    model->setActiveProject(kProject);
    check("a project made active");
    // Editing the local library does nothing to the model until setLibrary hands it over. The
    // project stays active meanwhile, so its new creator must reach the rows.
    rule(library.projects[0].overrides, IPTCField::creator, "Carla");
    model->setLibrary(library);
    check("the active project's template");
    model->setActiveProject(std::nullopt);
    check("no project");
    // Another template than the active one is judged with that template.
    const CreditResolved other = CreditResolved::resolve(library.global, library.projects[0]);
    StateCounts fresh;
    for (const auto& row : model->rows()) {
        ++fresh.total;
        const RowState state = model->rowState(row, other);
        // A row with conflicts but no changes shares the same case, so the case alone would count
        // too many rows as changing.
        if (state.caso == RowState::Case::changes && state.changes > 0) ++fresh.changing;
    }
    EXPECT_EQ(model->stateCounts(other).changing, fresh.changing);
    // Asking for counts with another template must not disturb the judgements kept for the active
    // one.
    check("after another template");
}

namespace {

// Many read rows, so that a judging takes a while: half carry the creator "Bea", half "Ada".
Rows manyRows(int count) {
    // Even places carry "Bea" and odd ones "Ada", so the first place in a filtered list, 0 or 1,
    // tells which half it shows.
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(readRow("p" + std::to_string(i) + ".jpg", {{IPTCField::creator, i % 2 ? "Ada" : "Bea"}}));
    return rows;
}

CreditLibrary creatorOnly(const std::string& creator) {
    CreditLibrary library;
    rule(library.global.layer, IPTCField::creator, creator);
    return library;
}

}  // namespace

TEST_F(ModelRows, judgementsComeAfterATemplateChangeAndThePreviousStayMeanwhile) {
    auto model = makeModel(memory);
    model->setLibrary(creatorOnly("Bea"));
    model->setRows(manyRows(400));
    ASSERT_TRUE(test::waitJudged(*model));
    const CreditResolved bea = model->activeResolved();
    EXPECT_EQ(model->stateCounts(bea).changing, 200);  // the "Ada" half
    int judged = 0;
    // Connected after the first judging has ended, so that only hand-overs caused by the template
    // change are counted.
    QObject::connect(model.get(), &CreditModel::judged, [&] { ++judged; });

    model->setFilter(PhotoFilter::changing);
    model->setLibrary(creatorOnly("Ada"));
    EXPECT_TRUE(model->isJudging());
    // Until the new judgements come the list keeps what it showed: the "Ada" half, by place.
    const auto before = model->filteredIndices();
    ASSERT_EQ(before.size(), 200u);
    EXPECT_EQ(before.front(), 1u);
    ASSERT_TRUE(test::waitJudged(*model));
    EXPECT_EQ(judged, 1);
    const auto after = model->filteredIndices();
    // Both halves have 200 rows, so the size cannot tell old from new; the front moving from 1 to
    // 0 does.
    ASSERT_EQ(after.size(), 200u);
    EXPECT_EQ(after.front(), 0u);
    test::expectJudgedAfresh(*model);
}

TEST_F(ModelRows, aChangeWhileJudgingDropsTheEarlierJudgements) {
    auto model = makeModel(memory);
    model->setLibrary(creatorOnly("Bea"));
    model->setRows(manyRows(4000));
    ASSERT_TRUE(test::waitJudged(*model));
    // Every judgement handed over must fit the library in force when it comes.
    std::vector<int> changingAtEachHandOver;
    std::vector<int> freshAtEachHandOver;
    QObject::connect(model.get(), &CreditModel::judged, [&] {
        // Counts are taken inside the signal, against the template active at that moment, and set
        // beside a recount by rowState. Looking only at the end would miss a wrong result that was
        // soon replaced.
        changingAtEachHandOver.push_back(model->stateCounts(model->activeResolved()).changing);
        int fresh = 0;
        for (const auto& row : model->rows())
            if (model->rowState(row, model->activeResolved()).changes > 0) ++fresh;
        freshAtEachHandOver.push_back(fresh);
    });

    // The event turn between the two libraries lets the first judging start. Without it "Cleo"
    // could replace "Ada" before there was anything to drop.
    model->setLibrary(creatorOnly("Ada"));
    QCoreApplication::processEvents();  // the judging for "Ada" is on its way
    model->setLibrary(creatorOnly("Cleo"));
    ASSERT_TRUE(test::waitJudged(*model));
    // A late hand-over would arrive through the event loop, so a few more turns give it the chance
    // to appear as a second entry.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(changingAtEachHandOver, std::vector<int>{4000});  // "Cleo" changes every row, once
    EXPECT_EQ(changingAtEachHandOver, freshAtEachHandOver);
}

TEST_F(ModelRows, rowsReadWhileJudgingWaitAndAreJudgedWithTheFreshInputs) {
    auto model = makeModel(memory);
    model->setLibrary(creatorOnly("Bea"));
    Rows rows = manyRows(4000);
    for (auto& row : rows) row.current.reset();  // all still being read
    model->setRows(rows);
    ASSERT_TRUE(test::waitJudged(*model));
    model->setLibrary(creatorOnly("Ada"));
    QCoreApplication::processEvents();  // the judging holds the rows
    model->startReading();              // reads nothing real: each row gets its read error
    // Reading has to end first: rows that arrive from it need judging again, so waiting for the
    // judging alone could stop too early.
    ASSERT_TRUE(waitUntil([&] { return !model->isReading(); }));
    ASSERT_TRUE(test::waitJudged(*model));
    // A row with a read error counts as skipped. Had the judging of the unread rows won, they
    // would still stand as being read.
    EXPECT_EQ(model->stateCounts(model->activeResolved()).skipped, 4000);
    test::expectJudgedAfresh(*model);
}
