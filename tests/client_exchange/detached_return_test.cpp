/*
 * Checks how marks given on a detached copy find their way back to the originals. The planning
 * test compares three states for a shot, namely the baseline in the manifest, the marks on the
 * copy and the marks the originals have now, and expects changes, conflicts, missing or uncertain
 * files. The second test records a return and shows that the next plan starts from it, and also
 * exports the changes as a marks file. The last one feeds keys that lead out of the shoot folder
 * and expects them to end up as uncertain, with nothing to write.
 */
#include "client_exchange/detached_return.hpp"

#include <gtest/gtest.h>

#include "client_exchange/exchange_folder.hpp"
#include "exchange_test_support.hpp"

using namespace varnelt;
using namespace varnelt::test;
namespace DR = varnelt::DetachedReturn;

namespace {

const Marks kBase(3, std::nullopt, Flag::none, 1);  // the baseline, a quarter turn
const Marks kNew(4, std::nullopt, Flag::none, 1);   // what a copy given 4 stars brings back
// The same decision as seen on the copy, where rotation starts at 0; adding the baseline's quarter
// turn gives kNew.
const Marks kCopy4(4, std::nullopt, Flag::none, 0);

// One shot, A.jpg, that has never been returned. Without paths the originals' names serve as keys
// into the marks found here.
DetachedCopy manifestWith(std::vector<std::string> originals, std::vector<std::int64_t> sizes = {10, 20},
                          std::optional<std::vector<std::string>> paths = std::nullopt) {
    DetachedCopy::Shot shot{"A.jpg", std::move(originals), std::move(sizes), std::string("T"),
                            kBase,   std::move(paths),     std::nullopt};
    return DetachedCopy("c", Instant{}, "/Shoots/Wedding", std::nullopt, 1600, {shot}, std::nullopt, std::nullopt);
}

// The default capture time equals the one in manifestWith, so a case only states the time when it
// should differ.
DR::Here here(Marks m, std::optional<std::int64_t> size, std::optional<std::string> captured = std::string("T")) {
    return {m, size, std::move(captured)};
}

}  // namespace

TEST(DetachedReturn, plansWhatToWriteWhatToAskAndWhatToDoubt) {
    struct Case {
        const char* what;
        Marks copy;
        // Keyed by the original's path; an original that is not in the map counts as not present
        // here.
        DR::Originals here;
        std::vector<std::int64_t> sizes;
        DR::Plan plan;
    };
    // toWrite counts shots, not files: one shot with two originals to change still gives 1.
    // pending is 1 even when nothing is left to write.
    auto changes = [](std::map<std::string, Marks> c, std::int64_t toWrite) {
        DR::Plan p;
        p.pending = 1;
        p.changes = std::move(c);
        p.toWrite = toWrite;
        return p;
    };
    // A shot that is missing or uncertain is still pending, but it has neither changes nor
    // anything to write.
    auto only = [](const char* list, std::vector<std::string> keys) {
        DR::Plan p;
        p.pending = 1;
        (std::string(list) == "missing" ? p.missing : p.uncertain) = std::move(keys);
        return p;
    };
    // Here the original has 2 stars, the baseline 3 and the copy 4, so neither side can win
    // silently. The entry holds the key, the marks here and the marks coming back; twins names the
    // other originals that the decision also covers.
    DR::Plan conflict;
    conflict.pending = 1;
    conflict.conflicts = {{"A.CR3", Marks(2, std::nullopt, Flag::none, 1), kNew}};
    conflict.twins = {{"A.CR3", {"A.JPG"}}};
    conflict.toWrite = 1;
    // The differing file is the twin A.JPG, but the conflict is listed under the first original
    // with that file's own marks, which are still the baseline.
    DR::Plan twinConflict = conflict;
    twinConflict.conflicts = {{"A.CR3", kBase, kNew}};
    DR::Plan untouched;

    // The first original has to agree in both size and capture time, while a twin only needs the
    // right size. A twin of the wrong size, 21 instead of 20, makes the whole shot uncertain under
    // the first original's key, and so does a recorded size of 0 even if the size here is 0 too.
    // In the first case A.JPG is absent but not reported, because an unchanged shot is not looked
    // at further.
    const std::vector<Case> cases = {
        {"a copy left as it was made is not pending",
         Marks(3, std::nullopt, Flag::none, 0),
         {{"A.CR3", here(kBase, 10)}},
         {10, 20},
         untouched},
        {"unchanged here: the new marks go to every original",
         kCopy4,
         {{"A.CR3", here(kBase, 10)}, {"A.JPG", here(kBase, 20)}},
         {10, 20},
         changes({{"A.CR3", kNew}, {"A.JPG", kNew}}, 1)},
        {"a twin with another capture time but the right size",
         kCopy4,
         {{"A.CR3", here(kBase, 10)}, {"A.JPG", here(kBase, 20, std::string("other"))}},
         {10, 20},
         changes({{"A.CR3", kNew}, {"A.JPG", kNew}}, 1)},
        {"the same decision on both sides: only the twin",
         kCopy4,
         {{"A.CR3", here(kNew, 10)}, {"A.JPG", here(kBase, 20)}},
         {10, 20},
         changes({{"A.JPG", kNew}}, 1)},
        {"already the new marks everywhere: pending, nothing to write",
         kCopy4,
         {{"A.CR3", here(kNew, 10)}, {"A.JPG", here(kNew, 20)}},
         {10, 20},
         changes({}, 0)},
        {"changed here another way: a conflict with its twins",
         kCopy4,
         {{"A.CR3", here(Marks(2, std::nullopt, Flag::none, 1), 10)}, {"A.JPG", here(kBase, 20)}},
         {10, 20},
         conflict},
        {"a twin changed here a third way is a conflict, not overwritten",
         kCopy4,
         {{"A.CR3", here(kBase, 10)}, {"A.JPG", here(Marks(1, std::nullopt, Flag::reject, 0), 20)}},
         {10, 20},
         twinConflict},
        {"the first original missing, the second present",
         kCopy4,
         {{"A.JPG", here(kBase, 20)}},
         {10, 20},
         only("missing", {"A.CR3"})},
        {"the first original's size unknown here",
         kCopy4,
         {{"A.CR3", here(kBase, std::nullopt)}},
         {10, 20},
         only("uncertain", {"A.CR3"})},
        {"a recorded size of 0", kCopy4, {{"A.CR3", here(kBase, 0)}}, {0, 20}, only("uncertain", {"A.CR3"})},
        {"the first original's capture time differs",
         kCopy4,
         {{"A.CR3", here(kBase, 10, std::string("U"))}},
         {10, 20},
         only("uncertain", {"A.CR3"})},
        {"a twin of another size",
         kCopy4,
         {{"A.CR3", here(kBase, 10)}, {"A.JPG", here(kBase, 21)}},
         {10, 20},
         only("uncertain", {"A.CR3"})},
    };
    for (const auto& c : cases) {
        const auto m = manifestWith({"A.CR3", "A.JPG"}, c.sizes);
        // The whole plan is compared, so an unexpected entry in another list fails the case too.
        EXPECT_EQ(DR::plan(m, {{"A.jpg", c.copy}}, c.here), c.plan) << c.what;
    }
}

TEST(DetachedReturn, recordsTheReturnAndExportsItAsAMarksFile) {
    auto m = manifestWith({"A.CR3", "A.JPG"});
    DetachedCopy::Shot other{"B.jpg", {"B.CR3"}, {5}, std::nullopt, Marks(), std::nullopt, std::nullopt};
    m.shots.push_back(other);
    // A.jpg has changed, B.jpg equals its baseline, and Z.jpg is not in the manifest and must be
    // ignored. That leaves one changed shot.
    const DR::CopyMarks read = {{"A.jpg", kCopy4}, {"B.jpg", Marks()}, {"Z.jpg", Marks(5, std::nullopt, Flag::pick)}};
    ASSERT_EQ(DR::changedShots(m, read).size(), 1u);

    const auto file = DR::marksFile(m, read, "Ada", at("2024-05-01T08:20:30Z"));
    EXPECT_EQ(file.folder, "Wedding");
    // Each original gets its own entry with its recorded size, and the marks are the converted
    // ones, with the baseline's rotation added.
    EXPECT_EQ(file.photos, (std::vector<MarksFile::Photo>{{"A.CR3", 10, std::string("T"), kNew},
                                                          {"A.JPG", 20, std::string("T"), kNew}}));

    // B.jpg is recorded too although its marks did not change. The stored marks are in the
    // originals' terms, kNew and not kCopy4, so reading the same copy again finds nothing changed.
    const auto returned = DR::recordReturned(m, {"A.jpg", "B.jpg"}, read);
    EXPECT_EQ(returned.shots[0].returned, kNew);
    EXPECT_EQ(returned.shots[1].returned, Marks());
    EXPECT_TRUE(DR::changedShots(returned, read).empty());
    // What was brought back is now "previous": mine equal to it takes the next return silently.
    const DR::CopyMarks later = {{"A.jpg", Marks(5, std::nullopt, Flag::none, 0)}};
    // The file here has 4 stars and the baseline 3, which would be a conflict if the baseline were
    // still the reference. A.JPG is absent here and is left out without making the shot uncertain.
    const auto p = DR::plan(returned, later, {{"A.CR3", here(kNew, 10)}});
    EXPECT_EQ(p.changes, (std::map<std::string, Marks>{{"A.CR3", Marks(5, std::nullopt, Flag::none, 1)}}));
}

TEST(DetachedReturn, refusesHostileKeysAndLinksAsUncertain) {
    // The key with a zero byte needs its explicit length; built from the plain literal it would
    // stop at "x" and be harmless.
    const std::vector<std::string> hostile = {"../x", "a/../../x", "/etc/passwd",          "",
                                              ".",    "a//b",      std::string("x\0y", 3), "a\nb.CR3"};
    for (const auto& key : hostile) {
        // As an original's name, and as its path.
        for (const auto& m : {manifestWith({key, "A.JPG"}), manifestWith({"A.CR3", "A.JPG"}, {10, 20}, {{key}})}) {
            const auto first = m.shots[0].allPaths()[0];
            // Size and capture time agree on purpose, so only the key itself can be the reason for
            // doubt.
            const auto p = DR::plan(m, {{"A.jpg", kCopy4}}, {{first, here(kBase, 10)}, {"A.JPG", here(kBase, 20)}});
            EXPECT_EQ(p.uncertain, std::vector<std::string>{first}) << key;
            // The twin A.JPG is fine by itself but must not be written either when the first
            // original is refused.
            EXPECT_TRUE(p.changes.empty()) << key;
        }
    }

    // Links found on the disk: the shoot folder's resolver refuses them.
    TempDir dir;
    const auto shoot = dir / "shoot";
    std::filesystem::create_directories(shoot);
    std::filesystem::create_directories(dir / "elsewhere");
    writeText(dir / "elsewhere" / "a.CR3", "keep");
    writeText(shoot / "good.CR3", "good");
    // Two ways out of the shoot folder: a file that is itself a link, and a linked folder on the
    // way to a file.
    std::filesystem::create_symlink(dir / "elsewhere" / "a.CR3", shoot / "link.CR3");
    std::filesystem::create_symlink(dir / "elsewhere", shoot / "sub");
    const ExchangeFolder folder(shoot);
    // The text of these keys is harmless, so the plan can only learn about the links through this
    // check. The lambda refers to folder, which must outlive it.
    const DR::KeyCheck refused = [&folder](std::string_view key) {
        return folder.status(key) == ExchangeFolder::Status::refused;
    };
    for (const char* key : {"link.CR3", "sub/a.CR3"}) {
        const auto m = manifestWith({"A.CR3", "A.JPG"}, {10, 20}, {{key}});
        const auto p = DR::plan(m, {{"A.jpg", kCopy4}}, {{key, here(kBase, 10)}}, refused);
        EXPECT_EQ(p.uncertain, std::vector<std::string>{key}) << key;
        EXPECT_TRUE(p.changes.empty()) << key;
    }
    // The same call with a real file yields a change, which shows that the links caused the
    // refusals above and not the check as such.
    const auto good = DR::plan(manifestWith({"A.CR3", "A.JPG"}, {10, 20}, {{"good.CR3"}}), {{"A.jpg", kCopy4}},
                               {{"good.CR3", here(kBase, 10)}}, refused);
    EXPECT_EQ(good.changes.size(), 1u);
    EXPECT_EQ(readText(dir / "elsewhere" / "a.CR3"), "keep");
}
