// Bib numbers read through the model into the project active when the reading began.
#include <QFuture>

#include <mutex>

#include "workspace/template_changes.hpp"
#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

namespace {

using Numbers = std::vector<std::string>;

}  // namespace

// Drives bib reading through a model built over an in-memory setup, mostly with the reader swapped
// for a lambda that answers from the file name or a table. Each test makes a project with a code
// list, hands the model its rows, starts a reading and awaits the future before looking at the
// message and the stored codes. The rows and the active project must be in place before the
// reading starts. Variables the fake reader shares with the test are guarded by a mutex while
// reading goes on, and are touched without it once the future has finished.
class ModelBibs : public test::WorkspaceTest {
protected:
    // A project whose code list knows the numbers 1 to 99 and a word, made active.
    std::string makeRaceProject(CreditModel& model, const std::string& name) {
        // A new project becomes the active one, so a test that makes a second project has to
        // switch back before it reads.
        const std::string id = model.newProject(name);
        // One word plus 99 numbers makes 100 entries, which lets a test tell the whole list from
        // its whole numbers.
        std::vector<CreditCodeList::Entry> entries{{"capo", {"Ada"}}};
        for (int n = 1; n < 100; ++n) entries.push_back({std::to_string(n), {"Runner " + std::to_string(n)}});
        model.updateLibrary([&](CreditLibrary& library) {
            CreditModel::updateProject(library, id,
                                       [&](CreditProject& project) { setCodeList(project, CreditCodeList(entries)); });
        });
        return id;
    }
    static Rows rowsNamed(const std::vector<std::string>& names) {
        Rows rows;
        // The second argument is worked out before the row is added, so it runs from 1 up to the
        // number of names, which is the third.
        for (const auto& name : names)
            rows.push_back(PhotoRow::make("/race/" + name, static_cast<std::int64_t>(rows.size() + 1),
                                          static_cast<std::int64_t>(names.size())));
        return rows;
    }
    // Text recognition on a loaded machine can take far longer than a fake reader.
    static void await(const QFuture<void>& future) {
        // ASSERT_TRUE needs a function returning void and on a timeout leaves only this helper, so
        // the caller still goes on to its own checks.
        ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, std::chrono::seconds(120)));
    }
};

// Seventeen photos make two full batches of eight and a last one of a single photo. The project is
// switched after the first batch, so batches two and three would land in the wrong project if the
// model asked for the active one again at each save.
TEST_F(ModelBibs, readsInBatchesOfEightAndStoresEachBatchInTheFirstProject) {
    auto model = makeModel(memory);
    const std::string first = makeRaceProject(*model, "Race");
    const std::string second = model->newProject("Other");
    // Making "Other" left it active; the reading has to begin with "Race".
    model->setActiveProject(first);
    std::vector<std::string> names;
    // Gives p101.jpg to p117.jpg, from which the reader takes away 100 to get 1 to 17, all of them
    // in the code list.
    for (int n = 1; n <= 17; ++n) names.push_back("p" + std::to_string(100 + n) + ".jpg");
    model->setRows(rowsNamed(names));

    std::mutex lock;
    std::set<std::string> knownSeen;
    model->bibReader = [&](const Path& photo, const std::set<std::string>& known, std::uint32_t side) {
        // Reader calls may come from worker threads, so the shared set is written under the lock.
        std::lock_guard hold(lock);
        knownSeen = known;
        EXPECT_EQ(side, 2400u);
        // "p117.jpg" shows the number 17.
        return std::optional<Numbers>(Numbers{std::to_string(std::stoi(photo.stem().string().substr(1)) - 100)});
    };
    std::vector<Progress> progress;
    int saves = 0;
    // Counts saves only until it is stopped right after the reading, so that nothing later adds to
    // the number.
    auto counting = notifications->observe(CreditLibraryFile::changedNotification(), [&] { ++saves; });
    QObject::connect(model.get(), &CreditModel::bibProgressChanged, [&] {
        progress.push_back(model->bibProgress());
        // The user turns to another project while the reading goes on.
        if (progress.size() == 2) model->setActiveProject(second);
    });

    const QFuture<void> future = model->readBibs();
    // These checks must come before the await, while the first reading still holds the model busy.
    EXPECT_TRUE(model->isReadingBibs());
    EXPECT_TRUE(model->readBibs().isFinished()) << "a second reading returns at once";
    EXPECT_TRUE(model->apply(false).isFinished()) << "no apply while bibs are read";
    EXPECT_FALSE(model->isApplying());
    await(future);
    counting.stop();

    EXPECT_EQ(progress, (std::vector<Progress>{{0, 17}, {8, 17}, {16, 17}, {17, 17}}));
    EXPECT_EQ(saves, 3) << "one save per batch";
    EXPECT_FALSE(model->isReadingBibs());
    EXPECT_EQ(model->bibMessage(), "Bib numbers found in 17 of 17 photos.");
    {
        std::lock_guard hold(lock);
        // The 100 entries less "capo", which is not a number and so is not handed to the reader.
        EXPECT_EQ(knownSeen.size(), 99u) << "only whole numbers can be found";
    }
    EXPECT_EQ(jq("[.projects[] | .photoCodes | length]"), "[17,0]\n");
    EXPECT_EQ(jq(".projects[0].photoCodes[\"/race/p117.jpg\"]"), "[\"17\"]\n");
    EXPECT_EQ(model->activeProjectID(), second);
    EXPECT_TRUE(model->codesForPhoto("/race/p101.jpg").empty()) << "answered for the new active project";
}

// Of 14 rows, three have targets that are not read, leaving 11 in the message. The Latin-1 name
// counts as unreadable without being asked for, so the reader gets 10: a to f give numbers, g to i
// give none and j fails, hence 6 found and 2 unreadable.
TEST_F(ModelBibs, summarisesFoundAndUnreadablePhotosAndReadsAgainOnlyWhatLacksNumbers) {
    auto model = makeModel(memory);
    makeRaceProject(*model, "Race");
    // "caf\xE9.jpg" has a Latin-1 name: the library cannot keep its numbers under it.
    Rows rows = rowsNamed({"a.jpg", "caf\xE9.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg",
                           "i.jpg", "j.jpg", "k.heic", "s.jpg", "u.txt"});
    // Places 11 to 13 are k.heic, s.jpg and u.txt, counting from 0 with the Latin-1 name at 1.
    // Inserting a name before them shifts these.
    rows[11].target = CreditTarget::twinOfRaw();
    rows[12].target = CreditTarget::signed_();
    rows[13].target = CreditTarget::unsupported();
    model->setRows(rows);
    std::mutex lock;
    // An empty list means the photo was read and showed nothing; nullopt means it could not be
    // read. Photos that must be skipped by target have no entry, so asking for one makes at()
    // throw.
    std::map<std::string, std::optional<Numbers>> answers = {
        {"a", Numbers{"1"}}, {"b", Numbers{"2", "3"}}, {"c", Numbers{"4"}},       {"d", Numbers{"5"}},
        {"e", Numbers{"6"}}, {"f", Numbers{"7"}},      {"g", Numbers{}},          {"h", Numbers{}},
        {"i", Numbers{}},    {"j", std::nullopt},      {"caf\xE9", Numbers{"8"}},
    };
    std::vector<std::string> asked;
    model->bibReader = [&](const Path& photo, const std::set<std::string>&, std::uint32_t) {
        std::lock_guard hold(lock);
        asked.push_back(photo.stem().string());
        return answers.at(photo.stem().string());
    };

    await(model->readBibs());
    EXPECT_EQ(model->bibMessage(), "Bib numbers found in 6 of 11 photos. 2 could not be read.");
    EXPECT_EQ(asked.size(), 10u) << "twins, signed and unsupported photos and the Latin-1 name are never read";
    EXPECT_EQ(model->codesForPhoto("/race/b.jpg"), (Numbers{"2", "3"})) << "stored beside the Latin-1 name";
    EXPECT_FALSE(model->errorMessage());

    // Without a selection only the photos without numbers are read again.
    asked.clear();
    answers["j"] = Numbers{"9"};
    await(model->readBibs());
    // The order is compared too, so the reader has to be called in row order.
    EXPECT_EQ(asked, (std::vector<std::string>{"g", "h", "i", "j"}));
    // The five are g, h, i, j and the Latin-1 name, which still has no numbers; j now gives 9.
    EXPECT_EQ(model->bibMessage(), "Bib numbers found in 1 of 5 photos. 1 could not be read.");

    // Selected photos are read again; one where nothing is found now keeps its numbers.
    asked.clear();
    answers["a"] = Numbers{};
    // The twin is dropped from the selection, so one photo is read, and its empty answer must not
    // wipe the stored "1".
    model->setSelection({"/race/a.jpg", "/race/k.heic"});
    await(model->readBibs());
    EXPECT_EQ(asked, (std::vector<std::string>{"a"}));
    EXPECT_EQ(model->codesForPhoto("/race/a.jpg"), (Numbers{"1"}));

    // Nothing to read: only a twin selected, or a code list without whole numbers.
    model->setSelection({"/race/k.heic"});
    asked.clear();
    EXPECT_TRUE(model->readBibs().isFinished());
    EXPECT_FALSE(model->isReadingBibs());
    // With the selection empty, g, h and i would be read again, so the code list alone has to stop
    // the next reading.
    model->setSelection({});
    model->updateLibrary([&](CreditLibrary& library) {
        CreditModel::updateProject(library, *model->activeProjectID(), [](CreditProject& project) {
            setCodeList(project, CreditCodeList(std::vector<CreditCodeList::Entry>{{"capo", {"Ada"}}}));
        });
    });
    EXPECT_TRUE(model->readBibs().isFinished());
    EXPECT_TRUE(asked.empty());
    // The text comes from reading a.jpg alone; the two calls that returned at once did not replace
    // it.
    EXPECT_EQ(model->bibMessage(), "Bib numbers found in 0 of 1 photo.") << "kept until the next reading";
}

// Leaves bibReader as the model sets it and needs ImageMagick's convert and the DejaVu Sans Bold
// font. The printed 0042 must be stored as "42", the form the code list has, and the blank page
// counts as read with nothing found, not as unreadable.
TEST_F(ModelBibs, readsARenderedBibWithTheSystemReader) {
    const fs::path photos = dir / "photos";
    test::run(
        "convert -size 1600x900 xc:white -font DejaVu-Sans-Bold -pointsize 160 -fill black"
        " -annotate +120+500 0042 -quality 90 '" +
        (photos / "bib.jpg").string() + "' && convert -size 800x600 xc:white '" + (photos / "blank.jpg").string() +
        "'");
    auto model = makeModel(memory);
    makeRaceProject(*model, "Race");
    model->setRows({PhotoRow::make(photos / "bib.jpg", 1, 2), PhotoRow::make(photos / "blank.jpg", 2, 2)});
    await(model->readBibs());
    EXPECT_EQ(model->codesForPhoto(photos / "bib.jpg"), (Numbers{"42"}));
    EXPECT_EQ(model->bibMessage(), "Bib numbers found in 1 of 2 photos.");
}
