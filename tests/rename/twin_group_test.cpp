/*
 * Checks how files that belong together, such as a raw photo, its developed copies and its
 * sidecar, are gathered into groups. Each case hands a list of files and the twin options to the
 * grouping, and compares the whole result. An expected group gives the index of its primary in
 * that list, then the indices of its members in ascending order, the primary included. The second
 * test covers what grouping by name rests on: the key shared by twins, and the part of a member's
 * name left after the primary's base.
 */
#include "rename/twin_group.hpp"

#include <gtest/gtest.h>

#include "pinned_locale.hpp"

namespace varnelt {
namespace {

// The folder defaults to one shared value, so cases differ by name alone unless they pass a folder
// themselves.
RenameSubject file(std::string name, std::string folder = "/f", Metadata metadata = {}) {
    return RenameSubject(FileName::parse(name), std::move(folder), std::nullopt, std::nullopt, std::nullopt,
                         std::move(metadata));
}

RenameSubject clockMarked(std::string name) {
    return file(std::move(name), "/f", {{MetadataKey::clockMark, MetadataValue::integer(3600)}});
}

// The set is written in lower case, while the names in the cases also use CR2 and JPG: extensions
// match without regard to case.
TwinOptions on(std::initializer_list<const char*> extensions) {
    TwinOptions options{true, {}};
    for (const char* e : extensions) options.extensions.insert(e);
    return options;
}

// With twins off only sidecars are joined to photos; IMG_1.CR2 and IMG_1.JPG then stay in separate
// groups.
const TwinOptions off{false, {}};

TEST(TwinGroup, groupsCompanionsUnderThePrimaryOfLowestRankThenBrowserOrder) {
    struct Case {
        const char* what;
        std::vector<RenameSubject> files;
        TwinOptions options;
        std::vector<TwinGroup> groups;
    };
    // In the first case the raw file at index 1 leads the JPEGs at 0 and 2, whose names differ
    // only in case, and the unmarked xmp at 3 forms a group of its own. Reordering the files of a
    // case changes the expected indices.
    const std::vector<Case> cases = {
        {"raw leads; xmp is no twin extension and the sidecar pass is off",
         {file("IMG_1.JPG"), file("IMG_1.CR2"), file("img_1.jpg"), file("IMG_1.xmp")},
         on({"cr2", "jpg"}),
         {{1, {0, 1, 2}}, {3, {3}}}},
        {"a clock-marked sidecar joins the raw file even with twins on",
         {file("IMG_1.JPG"), file("IMG_1.CR2"), clockMarked("IMG_1.xmp")},
         on({"cr2", "jpg"}),
         {{1, {0, 1, 2}}}},
        {"a clock-marked sidecar without a raw file takes a developed format",
         {file("IMG_1.jpg"), file("IMG_1.png"), clockMarked("IMG_1.xmp")},
         on({}),
         {{0, {0}}, {1, {1, 2}}}},
        {"IMG_1.jpeg comes before IMG_1.jpg",
         {file("IMG_1.jpg"), file("IMG_1.jpeg")},
         on({"jpg", "jpeg"}),
         {{1, {0, 1}}}},
        {"names that compare equal: the lower index",
         {file("IMG_1.JPG"), file("img_1.jpg")},
         on({"jpg"}),
         {{0, {0, 1}}}},
        {"folders compare byte for byte",
         {file("IMG_1.CR2", "/a"), file("IMG_1.JPG", "/a/"), file("IMG_1.JPG", "/b")},
         on({"cr2", "jpg"}),
         {{0, {0}}, {1, {1}}, {2, {2}}}},
        {"twins off: a plain sidecar joins the first raw file",
         {file("IMG_1.CR2"), file("IMG_1.JPG"), file("IMG_1.xmp")},
         off,
         {{0, {0, 2}}, {1, {1}}}},
        {"twins off: IMG_1.CR2.xmp joins the CR2, not the first raw file",
         {file("IMG_1.DNG"), file("IMG_1.CR2"), file("IMG_1.CR2.xmp"), file("IMG_1.xmp")},
         off,
         {{0, {0, 3}}, {1, {1, 2}}}},
        {"twins off: a sidecar without a photo stays alone",
         {file("IMG_1.xmp"), file("IMG_2.jpg")},
         off,
         {{0, {0}}, {1, {1}}}},
        {"C0001M01.XML joins its clip", {file("C0001M01.XML"), file("C0001.MP4")}, on({"mp4", "xml"}), {{1, {0, 1}}}},
        {"without xml in the set they stay apart",
         {file("C0001M01.XML"), file("C0001.MP4")},
         on({"mp4"}),
         {{0, {0}}, {1, {1}}}},
        {"no extension, no grouping by base", {file("IMG_1"), file("IMG_1.jpg")}, on({"jpg"}), {{0, {0}}, {1, {1}}}},
        {"an empty set groups nothing by base", {file("IMG_1.CR2"), file("IMG_1.jpg")}, on({}), {{0, {0}}, {1, {1}}}},
        {"groups come by primary",
         {file("B.jpg"), file("A.CR2"), file("A.jpg")},
         on({"cr2", "jpg"}),
         {{0, {0}}, {1, {1, 2}}}},
        {"a compound extension needs every part in the set",
         {file("IMG_1.CR2"), file("IMG_1.CR2.xmp")},
         on({"cr2"}),
         {{0, {0}}, {1, {1}}}},
    };
    // The comparison covers the order of the groups too, which is by the index of the primary.
    for (const auto& c : cases) EXPECT_EQ(TwinGroup::group(c.files, c.options), c.groups) << c.what;
    EXPECT_TRUE(TwinGroup::group({}, on({"jpg"})).empty());
}

TEST(TwinGroup, keysAndRemainders) {
    // Every part of a compound extension must be in the set: CR2.xmp passes because both cr2 and
    // xmp are there.
    const auto options = on({"cr2", "xmp"});
    EXPECT_EQ(TwinOptions::twinKey({"IMG_1", "CR2.xmp"}, options), NameKey::of("img_1"));
    EXPECT_EQ(TwinOptions::twinKey({"IMG_1", "CR2..xmp"}, options), NameKey::of("img_1"));  // empty parts drop
    EXPECT_EQ(TwinOptions::twinKey({"IMG_1", "jpg"}, options), std::nullopt);
    EXPECT_EQ(TwinOptions::twinKey({"IMG_1", ""}, options), std::nullopt);
    // The same extensions give no key once the switch is off, so the set alone never makes twins.
    EXPECT_EQ(TwinOptions::twinKey({"IMG_1", "CR2"}, TwinOptions{false, options.extensions}), std::nullopt);
    EXPECT_TRUE(TwinOptions::catalogueExtensions().contains("cr3"));
    EXPECT_TRUE(TwinOptions::catalogueExtensions().contains("xml"));

    struct Case {
        FileName member;
        const char* primaryBase;
        const char* remainder;
    };
    // A remainder is empty both when the names match and when the member doesn't begin with the
    // primary's base. In the accented case the e and its combining mark count as one character, so
    // four characters are cut from each spelling and "-2" is left.
    const std::vector<Case> cases = {
        {{"IMG_1-edit", "jpg"}, "IMG_1", "-edit"},
        {{"img_1", "xmp"}, "IMG_1", ""},
        {{"Cafe\u0301-2", "jpg"}, "CAF\u00C9", "-2"},  // counted in characters, compared by key
        {{"IMG", "jpg"}, "IMG_1", ""},
        {{"DSC_1-edit", "jpg"}, "IMG_1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TwinGroup::remainder(c.member, c.primaryBase), c.remainder) << c.member.base;
}

}  // namespace
}  // namespace varnelt
