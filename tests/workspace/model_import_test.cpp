// Projects in and out of the library: project files, XMP templates and code-list files.
#include <nlohmann/json.hpp>

#include "workspace/project_exchange.hpp"
#include "workspace/template_changes.hpp"
#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

using ModelImport = test::WorkspaceTest;

// The project goes out as bytes and comes back into the same model, so the original sits at index
// 0 and the copy at index 1 and the two can be compared directly.
TEST_F(ModelImport, exportedProjectComesBackAsANewOpenProject) {
    auto model = makeModel(memory);
    const std::string id = model->newProject("Gara");
    model->updateLibrary([&](CreditLibrary& library) {
        CreditModel::updateProject(library, id, [](CreditProject& project) {
            project.client = "Comune";
            // Archived on purpose: the copy must come back open, which shows later as
            // [true,false].
            project.archived = true;
            project.lastApplied = Instant(std::chrono::seconds(1'700'000'000));
            setRuleValue(project.overrides, IPTCField::city, "Pavia");
            project.overrides.keywords = {"gara"};
            setKind(project, JobKind::editorial);
            setCodeList(project, CreditCodeList(std::vector<CreditCodeList::Entry>{{"12", {"Ada"}}}));
            setPhotoCodes(project, {"/gara/a.jpg"}, {"12"});
        });
    });
    const std::string bytes = model->exportProject(id);
    const fs::path file = dir / "Gara.json";
    test::writeText(file, bytes);
    // The root has no path of its own, so this asks for at least one nested object; without one,
    // the sorted-keys check below would look at the root alone.
    EXPECT_EQ(jq("[paths(type == \"object\")] | length > 0", file), "true\n");
    EXPECT_EQ(jq("[.. | objects | keys_unsorted == keys] | all", file), "true\n") << "keys sorted";
    EXPECT_EQ(jq(".lastApplied", file), "\"2023-11-14T22:13:20Z\"\n");
    EXPECT_NE(bytes.find("\n  "), std::string::npos) << "pretty printed";

    // Leaving the project's scope first means that the project scope expected below can come only
    // from the import.
    model->setScope(TemplateScope::global());
    model->importProject(bytes);
    EXPECT_EQ(jq(".projects | length"), "2\n");
    // The id and the archived flag are the two fields the import replaces, so they are left out;
    // what remains must match, the client and the last-applied date included.
    EXPECT_EQ(jq(".projects[1] | del(.id, .archived)"), jq(".projects[0] | del(.id, .archived)"));
    EXPECT_EQ(jq("[.projects[].archived]"), "[true,false]\n");
    const std::string copy = jq(".projects[1].id");
    EXPECT_NE(copy, jq(".projects[0].id"));
    // jq prints a JSON string with its quotes and a line end, so the plain id is wrapped the same
    // way.
    EXPECT_EQ("\"" + model->activeProjectID().value_or("") + "\"\n", copy);
    EXPECT_EQ(model->scope(), TemplateScope::project(*model->activeProjectID()));
    EXPECT_EQ(model->exportResolved(), model->activeResolved());

    // The resolved template follows the panel's scope, not the active project.
    model->setScope(TemplateScope::global());
    // With no project passed, the global stands alone. The active project is unchanged and still
    // overrides the city, which is why the two results must differ.
    EXPECT_EQ(model->exportResolved(), CreditResolved::resolve(model->library().global, std::nullopt));
    EXPECT_NE(model->exportResolved(), model->activeResolved());

    // Caught by hand because the error code matters as well as the type; another type of exception
    // would escape and fail the test.
    try {
        (void)model->exportProject("00000000-0000-4000-8000-000000000000");
        ADD_FAILURE() << "an unknown project exported";
    } catch (const std::system_error& error) { EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory); }
}

TEST_F(ModelImport, projectFileThatDoesNotDecodeChangesNothing) {
    auto model = makeModel(memory);
    const std::string id = model->newProject("Gara");
    const std::string good = model->exportProject(id);
    // Read from disk after the project was saved, so a rejected import that rewrote the file with
    // other bytes would show.
    const std::string before = test::readText(libraryFile().url);
    // Parses the good export afresh on each call, so each bad file has exactly one defect and
    // edits don't add up.
    auto edited = [&](const std::function<void(nlohmann::json&)>& edit) {
        auto json = nlohmann::json::parse(good);
        edit(json);
        return json.dump();
    };
    const std::pair<std::string, const char*> bad[] = {
        {"", "nothing"},
        {"Gara", "not JSON"},
        {"[]", "not an object"},
        {std::string(100000, '['), "nested past any file of ours"},
        {edited([](auto& j) { j.erase("name"); }), "no name"},
        {edited([](auto& j) { j.erase("id"); }), "no id"},
        {edited([](auto& j) { j["created"] = "2024-01-01"; }), "a date without a time"},
        {edited([](auto& j) { j["archived"] = "no"; }), "a text for a Boolean"},
        {edited([](auto& j) { j["id"] = "not-a-uuid"; }), "an id that is no UUID"},
    };
    for (const auto& [bytes, why] : bad) {
        // The type of exception is left open. What counts is that the file and the active project
        // stay as they were, checked after each input so that the message names the culprit.
        EXPECT_ANY_THROW(model->importProject(bytes)) << why;
        EXPECT_EQ(test::readText(libraryFile().url), before) << why;
        EXPECT_EQ(model->activeProjectID(), id) << why;
    }
}

TEST_F(ModelImport, templatesWithKnownFieldsBecomeProjectsAndTheRestIsReported) {
    // Empty attributes still give a well-formed packet, which separates a template without known
    // fields from a broken one.
    auto xmp = [](const std::string& attributes) {
        return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
               "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
               "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' " +
               attributes + "/></rdf:RDF></x:xmpmeta>";
    };
    test::writeText(dir / "Wedding.xmp", xmp("photoshop:City='Milano'"));
    test::writeText(dir / "empty.xmp", xmp(""));
    // Two dots in the name show that only the last extension is dropped: the project is called
    // "a.b".
    test::writeText(dir / "a.b.xmp", xmp("photoshop:Credit='Ada'"));
    auto model = makeModel(memory);

    EXPECT_EQ(model->importTemplates({dir / "Wedding.xmp", dir / "empty.xmp", dir / "a.b.xmp"}), 2);
    EXPECT_EQ(jq("[.projects[].name]"), "[\"Wedding\",\"a.b\"]\n");
    // Rules are stored as a flat list in which each field name is followed by its value object,
    // not as a JSON object.
    EXPECT_EQ(jq("[.projects[].overrides.rules]"),
              "[[\"city\",{\"value\":\"Milano\"}],[\"credit\",{\"value\":\"Ada\"}]]\n");
    EXPECT_EQ("\"" + model->activeProjectID().value_or("") + "\"\n", jq(".projects[1].id"));
    EXPECT_EQ(model->errorMessage(), "2 templates imported. Not imported:\nempty.xmp: no field that Rivodi knows");

    // Cleared so that the next expectation sees what this import sets, not the report of the
    // previous one.
    model->setErrorMessage(std::nullopt);
    EXPECT_EQ(model->importTemplates({dir / "Wedding.xmp"}), 1);
    EXPECT_EQ(model->errorMessage(), std::nullopt) << "every file gave a project";

    // With nothing imported the message has no opening count, and the library keeps its three
    // projects: two from the first call and a second "Wedding".
    EXPECT_EQ(model->importTemplates({dir / "missing.xmp", dir / "empty.xmp"}), 0);
    EXPECT_EQ(model->errorMessage(),
              "Not imported:\nmissing.xmp: not readable (No such file or directory)\nempty.xmp: no field that Rivodi "
              "knows");
    EXPECT_EQ(jq(".projects | length"), "3\n");
}

TEST(CodeListText, decodesEveryUsableEncodingAndRefusesTheRest) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes, where a plain literal would end at the first. Literals
    // are split after some escapes so that the digits that follow aren't taken into them. For
    // example FF FE, 31 00, 3B 00, E0 00 is the little-endian mark and then "1;à".
    const struct {
        std::string bytes;
        std::optional<std::string> text;
        const char* why;
    } cases[] = {
        {"12\tAda\n"s, "12\tAda\n", "UTF-8"},
        {"\xEF\xBB\xBF"
         "12;Ad\xC3\xA0"s,
         "12;Adà", "UTF-8 with its mark"},
        {"\xFF\xFE"
         "1\0;\0\xE0\0"s,
         "1;à", "UTF-16 little-endian with its mark"},
        {"\xFE\xFF\0"
         "1\0;\0\xE0"s,
         "1;à", "UTF-16 big-endian with its mark"},
        {"\xFE\xFF"s, "", "only the mark"},
        {"1\0;\0\xE0\0"s, std::nullopt, "UTF-16 without a mark has zero bytes"},
        {"12\0Ada"s, std::nullopt, "binary"},
        {"\xFF\xFE"
         "1\0;"s,
         std::nullopt, "UTF-16 of odd length"},
        {"\xFF\xFE\x00\xDC"s, std::nullopt, "UTF-16 with a lone surrogate"},
        {"Citt\xE0 \x80"s, "Città €", "Windows-1252"},
        {"a\x81"s + "b", "a\u0081b", "Windows-1252's five unassigned bytes are C1 controls"},
        {"\xFF"s, "ÿ", "one byte is not UTF-16"},
        {""s, "", "empty"},
    };
    for (const auto& [bytes, text, why] : cases) {
        // An empty text is a valid result, as for a file holding only the mark; only nullopt means
        // that the bytes must be refused.
        if (text) {
            EXPECT_EQ(decodeCodeListText(bytes), *text) << why;
            continue;
        }
        try {
            (void)decodeCodeListText(bytes);
            ADD_FAILURE() << why << ": decoded";
        } catch (const std::system_error& error) { EXPECT_EQ(error.code(), std::errc::illegal_byte_sequence) << why; }
    }
}
