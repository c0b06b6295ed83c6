// The JSON forms of the global template, photographers and projects, as the library file and
// the project export store them.
#include "credit/credit_global.hpp"
#include "credit/credit_project.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/dates.hpp"
#include "support/test_support.hpp"
#include "support/test_values.hpp"

namespace varnelt {
namespace {

using F = IPTCField;

using test::at;

// Gives one rule with both a text and a mode, and one with a mode alone, so that both forms of a
// rule are stored and read back.
CreditLayer layer(std::string creator, std::vector<std::string> keywords) {
    CreditLayer l;
    l.setRule({std::move(creator), WriteMode::add}, F::creator);
    l.setRule({std::nullopt, WriteMode::clear}, F::city);
    l.keywords = std::move(keywords);
    return l;
}

// The first photographer has every member filled and the second has only an id. An empty name, no
// bodies and an empty layer must therefore survive storage as well.
CreditGlobal fullGlobal() {
    CreditGlobal global;
    global.layer = layer("Mario Rossi", {"gara"});
    global.photographers.push_back({"0E5B2C4A-7D1F-4C8E-9A3B-2F6D8E1C5A70",
                                    "Anna Bianchi",
                                    {"R5 A", "032021"},
                                    layer("Anna", {"stored, not applied"})});
    global.photographers.push_back({"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "", {}, {}});
    return global;
}

// Sets every optional member, so that a test can remove one and know that the difference comes
// from there.
CreditProject fullProject() {
    CreditProject project;
    project.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    project.name = "Maratona";
    project.client = "Comune";
    project.created = at("2025-03-14T09:30:00Z");
    project.archived = true;
    project.overrides = layer("{fotografo}", {"{pettorali}"});
    project.lastApplied = at("2025-03-15T10:00:00+02:00");
    project.kind = JobKind::editorial;
    project.codes = CreditCodeList::parse("12;Rossi;Team A");
    // The second photo is present with an empty code list, which must not be lost or confused with
    // a photo that is not in the map.
    project.photoCodes =
        std::map<std::string, std::vector<std::string>>{{"/foto/a.jpg", {"12", "13"}}, {"/foto/b.jpg", {}}};
    return project;
}

// Goes through dumped text and not just through a JSON value, so number types and escapes are
// those a file would give. Equal values must also have equal hashes, or a value read back could
// not be found in a hashed container.
template <class T>
void expectRoundTrip(const T& value) {
    const nlohmann::json json = value;
    const T back = nlohmann::json::parse(json.dump()).get<T>();
    EXPECT_EQ(back, value);
    EXPECT_EQ(std::hash<T>{}(back), std::hash<T>{}(value));
}

TEST(CreditTemplatesJSON, roundTripsEveryMember) {
    expectRoundTrip(fullGlobal());
    expectRoundTrip(fullGlobal().photographers.front());
    expectRoundTrip(fullProject());
    expectRoundTrip(CreditGlobal());
    // The same project without its optional members must round-trip too, with each of them still
    // absent afterwards.
    CreditProject bare = fullProject();
    bare.lastApplied.reset();
    bare.kind.reset();
    bare.codes.reset();
    bare.photoCodes.reset();
    expectRoundTrip(bare);
    // Makes sure that equality sees the removed members. If it ignored them, the round trips above
    // could pass while losing data.
    EXPECT_NE(bare, fullProject());
}

TEST(CreditTemplatesJSON, writesSortedKeysFlatRulesUpperCaseIdsAndUTCDates) {
    test::TempDir dir;
    CreditProject project = fullProject();
    // A lower-case id, an offset and a fraction of a second are put in on purpose, to show that
    // writing brings them to a single form.
    project.id = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    project.created = at("2025-03-14T10:30:00.750+01:00");
    const auto path = dir / "project.json";
    nlohmann::json json = project;
    json = nlohmann::json::parse(json.dump());  // through text, as a file holds it
    test::writeText(path, json.dump(2));
    const auto file = "'" + path.string() + "'";
    EXPECT_EQ(test::run("jq -c keys " + file),
              "[\"archived\",\"client\",\"codes\",\"created\",\"id\",\"kind\",\"lastApplied\",\"name\",\"overrides\","
              "\"photoCodes\"]\n");
    // Dates are moved to UTC and cut to whole seconds: 10:30:00.750 at +01:00 is written as
    // 09:30:00Z, and 10:00:00 at +02:00 as 08:00:00Z. The id comes out in upper case.
    EXPECT_EQ(test::run("jq -r '.created, .lastApplied, .id, .kind' " + file),
              "2025-03-14T09:30:00Z\n2025-03-15T08:00:00Z\n6F9619FF-8B86-D011-B42D-00C04FC964FF\neditorial\n");
    // Rules are stored as one flat array in which a field name is followed by its rule. A rule
    // without a text has no "value" key at all, so it cannot be taken for one with an empty text.
    EXPECT_EQ(test::run("jq -c '.overrides.rules' " + file),
              "[\"creator\",{\"mode\":\"add\",\"value\":\"{fotografo}\"},\"city\",{\"mode\":\"clear\"}]\n");

    // An id read in lower case is the same id.
    const auto back = json.get<CreditProject>();
    EXPECT_EQ(back.id, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(back.created, at("2025-03-14T09:30:00Z"));  // whole seconds
    // A fraction read from a file is dropped as it would be on writing, so the value read is
    // the value written back.
    json["lastApplied"] = "2025-03-15T10:00:00.999+02:00";
    const auto fraction = json.get<CreditProject>();
    EXPECT_EQ(fraction.lastApplied, at("2025-03-15T08:00:00Z"));
    // Writing and reading once more changes nothing, because the .999 was already dropped at the
    // first reading and not rounded up.
    EXPECT_EQ(nlohmann::json(fraction).get<CreditProject>(), fraction);

    const nlohmann::json global = fullGlobal();
    EXPECT_EQ(global.at("photographers").at(0).at("id"), "0E5B2C4A-7D1F-4C8E-9A3B-2F6D8E1C5A70");
    // Empty lists are written out and not omitted. This matters for "keywords", which a layer must
    // have when it is read.
    EXPECT_EQ(nlohmann::json(CreditGlobal()).dump(), R"({"layer":{"keywords":[],"rules":[]},"photographers":[]})");
}

// Each case damages one member of a valid document, so the exception can only come from that
// member. Reading has to fail as a whole instead of dropping or guessing the bad part.
TEST(CreditTemplatesJSON, refusesAnyMalformedMember) {
    const nlohmann::json project = fullProject();
    const nlohmann::json global = fullGlobal();
    struct Case {
        const char* what;
        nlohmann::json document;
        bool isProject;
    };
    // The document is taken by value, so the shared original stays intact for the next case.
    // Assigning through a pointer replaces the member that is there.
    auto edited = [](nlohmann::json j, const std::string& pointer, nlohmann::json value) {
        j[nlohmann::json::json_pointer(pointer)] = std::move(value);
        return j;
    };
    // An empty parent pointer means the document itself, which is how a top-level key such as
    // "client" is removed.
    auto without = [](nlohmann::json j, const std::string& parent, const std::string& key) {
        j[nlohmann::json::json_pointer(parent)].erase(key);
        return j;
    };
    // In a JSON pointer "~1" stands for a slash, so "/photoCodes/~1foto~1a.jpg" reaches the entry
    // whose key is "/foto/a.jpg". A braced list that starts with a plain string becomes an array
    // and an inner list of key and value pairs becomes an object, which gives the flat form of the
    // rules. The first case has three elements, so its last field name has no rule.
    const Case cases[] = {
        {"odd rules", edited(project, "/overrides/rules", {"creator", {{"value", "A"}}, "city"}), true},
        {"field with a capital", edited(project, "/overrides/rules", {"Creator", {{"value", "A"}}}), true},
        {"mode with a capital", edited(project, "/overrides/rules", {"creator", {{"mode", "Replace"}}}), true},
        {"bare date", edited(project, "/created", "2025-03-14"), true},
        {"date without zone", edited(project, "/lastApplied", "2025-03-14T09:30:00"), true},
        {"layer without keywords", without(project, "/overrides", "keywords"), true},
        {"number for a string", edited(project, "/name", 12), true},
        {"35-character id", edited(project, "/id", "6F9619FF-8B86-D011-B42D-00C04FC964F"), true},
        {"unknown kind", edited(project, "/kind", "sport"), true},
        {"codes without entries", edited(project, "/codes", nlohmann::json::object()), true},
        {"photo codes not texts", edited(project, "/photoCodes/~1foto~1a.jpg", {12}), true},
        {"archived as text", edited(project, "/archived", "true"), true},
        {"project without client", without(project, "", "client"), true},
        {"rule value as number", edited(global, "/layer/rules", {"creator", {{"value", 1}}}), false},
        {"photographer without bodies", without(global, "/photographers/0", "bodies"), false},
        {"photographer id malformed", edited(global, "/photographers/1/id", "not-a-uuid"), false},
        {"global without layer", without(global, "", "layer"), false},
        {"photographers not an array", edited(global, "/photographers", nlohmann::json::object()), false},
    };
    for (const auto& c : cases) {
        // The base exception type accepts a wrong type, a missing key and a malformed value alike:
        // what counts is that reading stops, not which error is raised.
        if (c.isProject) EXPECT_THROW(c.document.get<CreditProject>(), nlohmann::json::exception) << c.what;
        else EXPECT_THROW(c.document.get<CreditGlobal>(), nlohmann::json::exception) << c.what;
    }
}

TEST(CreditTemplatesJSON, readsMissingOptionalMembersAsAbsent) {
    nlohmann::json globalJSON = fullGlobal();
    // Photographers may be missing from a global template, whereas a missing layer is refused.
    globalJSON.erase("photographers");
    const auto global = globalJSON.get<CreditGlobal>();
    EXPECT_TRUE(global.photographers.empty());
    EXPECT_EQ(global.layer, fullGlobal().layer);

    nlohmann::json json = fullProject();
    for (const char* key : {"kind", "codes", "lastApplied", "photoCodes"}) json.erase(key);
    // An explicit null has to be read like a missing key, so the member just erased is put back as
    // null.
    json["codes"] = nullptr;
    // An unknown member is ignored, so a document with additional keys can still be read.
    json["future"] = {{"anything", 1}};
    const auto project = json.get<CreditProject>();
    EXPECT_FALSE(project.kind || project.codes || project.lastApplied || project.photoCodes);
    // Callers can ask for the codes or the kind without checking for absence first: the fallbacks
    // are an empty list and the general kind.
    EXPECT_TRUE(project.codeList().isEmpty());
    EXPECT_EQ(project.effectiveKind(), JobKind::general);
}

}  // namespace
}  // namespace varnelt
