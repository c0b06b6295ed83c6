/*
 * Checks how marks from a file reach local photos, in two steps. The matcher first pairs the
 * file's photos with local files by name, size and capture time, and reports those it could not
 * pair. For a pair, the merge then compares the two sets of marks and says whether they agree,
 * theirs can be taken, or a choice is needed; resolve turns that choice into final marks. Both
 * steps are driven by tables, and the end checks the JSON form of the choice.
 */
#include "client_exchange/marks_merge.hpp"
#include "support/test_values.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace varnelt;

namespace {

using P = MarksFile::Photo;
using O = MarksMerge::Outcome;
using MarksMerge::Choice;

// Gives the capture times in the table below as an optional, so that a row can also hold nullopt
// there.
std::optional<std::string> t(const char* s) { return std::string(s); }

using varnelt::test::m;

}  // namespace

// A key pairs only when one photo and one local share it. In the last row both photos agree with
// the local in size and time, but a.jpg agrees in name too and takes it first, so b.jpg ends up
// missing.
TEST(MarksMatcher, findsEachPhotoUnderTheStrictestKeyThatIsUniqueOnBothSides) {
    struct Case {
        const char* what;
        std::vector<P> photos;
        std::vector<MarksLocal> locals;
        // A map, so the order of the pairs does not matter; missing is a list, where order and
        // repeats count, as in the row that expects a.jpg twice.
        std::map<std::string, std::string> found;  // local path -> photo name
        std::vector<std::string> missing;
    };
    // Without a time in the file, name and size are enough even if the local has one: a.jpg pairs
    // with the local at T9. Size alone is not, so b.jpg and c.jpg stay apart although both are 10.
    const std::vector<Case> cases = {
        {"all three parts, letter case ignored",
         {{"IMG_0001.JPG", 10, t("T1"), {}}},
         {{"/a/img_0001.jpg", 10, t("T1")}},
         {{"/a/img_0001.jpg", "IMG_0001.JPG"}},
         {}},
        {"a rewritten file: name and time",
         {{"a.jpg", 10, t("T1"), {}}},
         {{"/x/a.jpg", 99, t("T1")}},
         {{"/x/a.jpg", "a.jpg"}},
         {}},
        {"a renamed file: size and time",
         {{"a.jpg", 10, t("T1"), {}}},
         {{"/x/b.jpg", 10, t("T1")}},
         {{"/x/b.jpg", "a.jpg"}},
         {}},
        {"no time: name and size only",
         {{"a.jpg", 10, std::nullopt, {}}, {"b.jpg", 10, std::nullopt, {}}},
         {{"/x/a.jpg", 10, t("T9")}, {"/x/c.jpg", 10, std::nullopt}},
         {{"/x/a.jpg", "a.jpg"}},
         {"b.jpg"}},
        {"two photos fit one local: neither",
         {{"a.jpg", 10, t("T1"), {}}, {"a.jpg", 10, t("T1"), {}}},
         {{"/x/a.jpg", 10, t("T1")}},
         {},
         {"a.jpg", "a.jpg"}},
        {"copies in two folders: no pairing",
         {{"a.jpg", 10, t("T1"), {}}},
         {{"/x/a.jpg", 10, t("T1")}, {"/y/a.jpg", 10, t("T1")}},
         {},
         {"a.jpg"}},
        {"a local taken in pass 1 is not offered again",
         {{"a.jpg", 10, t("T1"), {}}, {"b.jpg", 10, t("T1"), {}}},
         {{"/x/a.jpg", 10, t("T1")}},
         {{"/x/a.jpg", "a.jpg"}},
         {"b.jpg"}},
    };
    for (const auto& c : cases) {
        const auto r = MarksMatcher::match(c.photos, c.locals);
        std::map<std::string, std::string> found;
        for (const auto& [url, photo] : r.found) found[url.string()] = photo.name;
        EXPECT_EQ(found, c.found) << c.what;
        std::vector<std::string> missing;
        for (const auto& photo : r.missing) missing.push_back(photo.name);
        EXPECT_EQ(missing, c.missing) << c.what;
    }
}

TEST(MarksMerge, bringsTheirsOntoMineOrAsksAndResolvesByChoice) {
    struct Case {
        Marks mine, theirs;
        O outcome;
        // What resolve must return for each choice, also in rows where the outcome is not a
        // conflict.
        Marks mineChoice, theirsChoice, mergeChoice;
    };
    const Marks red3 = m(3, LabelColor::red);
    // Marks that theirs lacks never erase mine: 4 stars and purple against nothing is "same".
    // Rotation 2 against 1 is a conflict; choosing theirs then gives rotation 1 but keeps the 3
    // stars and red, while merging keeps rotation 2. Merging 2 stars with 4 gives 4, reject with
    // pick gives pick, and green with blue keeps my green.
    const std::vector<Case> cases = {
        {m(2), m(2), O::same(), m(2), m(2), m(2)},
        {m(0), m(2, {}, Flag::none, 3), O::take(m(2, {}, Flag::none, 3)), m(0), m(2, {}, Flag::none, 3),
         m(2, {}, Flag::none, 3)},
        {red3, m(0, {}, Flag::none, 1), O::take(m(3, LabelColor::red, Flag::none, 1)), red3,
         m(3, LabelColor::red, Flag::none, 1), m(3, LabelColor::red, Flag::none, 1)},
        {m(3, LabelColor::red, Flag::none, 2), m(0, {}, Flag::none, 1), O::conflict(),
         m(3, LabelColor::red, Flag::none, 2), m(3, LabelColor::red, Flag::none, 1),
         m(3, LabelColor::red, Flag::none, 2)},
        {m(3, LabelColor::red, Flag::none, 1), m(0, {}, Flag::none, 1), O::same(), m(3, LabelColor::red, Flag::none, 1),
         m(3, LabelColor::red, Flag::none, 1), m(3, LabelColor::red, Flag::none, 1)},
        {m(2), m(4), O::conflict(), m(2), m(4), m(4)},
        {m(1, {}, Flag::reject), m(1, {}, Flag::pick), O::conflict(), m(1, {}, Flag::reject), m(1, {}, Flag::pick),
         m(1, {}, Flag::pick)},
        {m(1, {}, Flag::reject), m(3, {}, Flag::reject), O::conflict(), m(1, {}, Flag::reject), m(3, {}, Flag::reject),
         m(3, {}, Flag::reject)},
        {m(1, LabelColor::green), m(1, LabelColor::blue), O::conflict(), m(1, LabelColor::green),
         m(1, LabelColor::blue), m(1, LabelColor::green)},
        {m(1), m(1, LabelColor::blue), O::conflict(), m(1), m(1, LabelColor::blue), m(1, LabelColor::blue)},
        {m(2, {}, Flag::none, 0), m(2, {}, Flag::none, 5), O::take(m(2, {}, Flag::none, 5)), m(2),
         m(2, {}, Flag::none, 5), m(2, {}, Flag::none, 5)},
        {m(4, LabelColor::purple), m(0), O::same(), m(4, LabelColor::purple), m(4, LabelColor::purple),
         m(4, LabelColor::purple)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The columns hang together: in "same" rows each choice gives mine, and in "take" rows
        // theirs and merge both give the marks that the outcome carries.
        EXPECT_EQ(MarksMerge::outcome(c.mine, c.theirs), c.outcome) << "case " << i;
        EXPECT_EQ(MarksMerge::resolve(c.mine, c.theirs, Choice::mine), c.mineChoice) << "case " << i;
        EXPECT_EQ(MarksMerge::resolve(c.mine, c.theirs, Choice::theirs), c.theirsChoice) << "case " << i;
        EXPECT_EQ(MarksMerge::resolve(c.mine, c.theirs, Choice::merge), c.mergeChoice) << "case " << i;
    }
    EXPECT_EQ(nlohmann::json(Choice::theirs).dump(), R"("theirs")");
    EXPECT_EQ(nlohmann::json::parse(R"("merge")").get<Choice>(), Choice::merge);
    // Letter case matters, and an unknown word throws instead of falling back to some default
    // choice.
    EXPECT_THROW(nlohmann::json::parse(R"("Mine")").get<Choice>(), nlohmann::json::exception);
}
