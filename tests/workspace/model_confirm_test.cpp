// Confirm lines, destination counts and whether an apply may skip the confirmation, over rows
// made by hand.
#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;

namespace {

using test::readRow;
using test::rule;

using Kind = CreditChange::Kind;
// Checks what the model would tell the user before an apply, with no photo files involved. Rules
// go into a library, rows carry the values a photo already holds, and the model compares the two
// to produce lines, counts and the decision whether to ask. The library must be set before a
// project in it is made active. This id ties the project built in the editorial case to the call
// that activates it.
const std::string kConfirmProject = "44444444-4444-4444-8444-444444444444";

}  // namespace

namespace varnelt::workspace {
// Googletest finds this by argument lookup, so it has to stand in the namespace of ConfirmLine; it
// makes a failed comparison readable.
void PrintTo(const ConfirmLine& line, std::ostream* out) { *out << line.identity() << " x" << line.count; }
}  // namespace varnelt::workspace

class ModelConfirm : public test::WorkspaceTest {};

// Four photos count, since the twin t.heic adds to no line. For creator, c.jpg keeps "Ada" under
// ifEmpty and the other three get "Bea". Title and "sport" are already in c.jpg, so they also
// count 3, while the unknown code concerns all 4.
TEST_F(ModelConfirm, groupsLinesByChangeAndOrdersThemByFieldThenCount) {
    auto model = makeModel(memory);
    CreditLibrary library;
    rule(library.global.layer, IPTCField::creator, "Bea", WriteMode::ifEmpty);
    rule(library.global.layer, IPTCField::title, "Regata");
    library.global.layer.keywords = {"sport", "{zzz}"};
    model->setLibrary(library);
    const IPTCValues done = {{IPTCField::creator, "Ada"}, {IPTCField::title, "Regata"}};
    PhotoRow withKeyword = readRow("c.jpg", done);
    withKeyword.current->keywords = {"sport"};
    model->setRows({readRow("a.jpg"), readRow("b.jpg"), withKeyword,
                    readRow("d.NEF", {}, CreditTarget::sidecar("/shoot/d.xmp")),
                    readRow("t.heic", {}, CreditTarget::twinOfRaw())});

    const auto lines = model->confirmLines(model->activeResolved());
    const std::vector<ConfirmLine> expected = {
        {IPTCField::creator, Kind::kept, "Ada", "Bea", 1},  // the smaller count first within a field
        {IPTCField::creator, Kind::write, "", "Bea", 3},   {IPTCField::title, Kind::write, "", "Regata", 3},
        {std::nullopt, std::nullopt, "", "sport", 3},  // keyword lines sit with contactCountry
        {std::nullopt, Kind::unknownCode, "", "{zzz}", 4},
    };
    EXPECT_EQ(lines, expected);
    // The sidecar for d.NEF is the 1, and a.jpg and b.jpg are the 2. Nothing is left to write in
    // c.jpg: its creator is kept, its title and keyword are there already.
    EXPECT_EQ(model->destinationCounts(model->activeResolved()), std::make_pair(1, 2));
}

// Each case pairs a library with one photo's current values. An apply with no lines at all also
// answers false, just like one that replaces, keeps, clears or lacks a value.
TEST_F(ModelConfirm, asksUnlessEveryLineOnlyWritesAndNothingRequiredStaysEmpty) {
    struct Case {
        const char* name;
        std::function<void(CreditLibrary&)> setup;
        IPTCValues current;
        bool onlyGlobal;
        bool expected;
    };
    auto global = [](IPTCField field, std::string value, std::optional<WriteMode> mode = std::nullopt) {
        // Captures by copy, because the returned function runs after these parameters are gone.
        return [=](CreditLibrary& l) { rule(l.global.layer, field, value, mode); };
    };
    // The global rule by itself only writes, so what makes the model ask is a field the editorial
    // project requires and nobody fills.
    auto editorial = [](CreditLibrary& l) {
        rule(l.global.layer, IPTCField::creator, "Bea");
        CreditProject project;
        project.id = kConfirmProject;
        project.name = "Giornale";
        project.kind = JobKind::editorial;
        l.projects.push_back(project);
    };
    const Case cases[] = {
        {"only writes", global(IPTCField::creator, "Bea"), {}, false, true},
        {"no lines", global(IPTCField::creator, "Bea"), {{IPTCField::creator, "Bea"}}, false, false},
        {"replace", global(IPTCField::creator, "Bea"), {{IPTCField::creator, "Ada"}}, false, false},
        {"kept", global(IPTCField::creator, "Bea", WriteMode::ifEmpty), {{IPTCField::creator, "Ada"}}, false, false},
        {"clear", global(IPTCField::creator, "", WriteMode::clear), {{IPTCField::creator, "Ada"}}, false, false},
        {"needs a date", global(IPTCField::title, "{data}"), {}, false, false},
        {"needs a value", global(IPTCField::title, "{cliente}"), {}, false, false},
        {"needs codes", global(IPTCField::caption, "Atleti: {nomi}"), {}, false, false},
        {"unknown code", global(IPTCField::title, "{zzz}"), {}, false, false},
        {"required field left empty", editorial, {}, false, false},
        {"the global alone is a general job", editorial, {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel(memory);
        CreditLibrary library;
        c.setup(library);
        model->setLibrary(library);
        // The project is active in both editorial cases, so their different answers come from
        // onlyGlobal alone.
        if (!library.projects.empty()) model->setActiveProjectID(kConfirmProject);
        model->setRows({readRow("a.jpg", c.current)});
        EXPECT_EQ(model->canApplyWithoutAsking(c.onlyGlobal), c.expected);
    }
}
