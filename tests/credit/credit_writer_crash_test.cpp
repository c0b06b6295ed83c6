// A credit write killed with SIGKILL before each of its system calls in turn, and one whose nth
// call fails with EIO. Whatever the moment, the leftover scan leaves the photo and its sidecar
// the original or the complete new file, and restoring the journal from its last entry to its
// first gives back the photo and the sidecar byte for byte (a sidecar the write made is gone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "credit/credit_write_error.hpp"
#include "credit/credit_writer.hpp"
#include "photo_file/leftover_outcome.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "support/kill_hook.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"
#include "vocabulary/photo_file_lock.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using F = IPTCField;
using Bytes = std::vector<std::uint8_t>;

const Instant kCrashDate = *dates::parseISO8601("2026-03-07T13:05:09Z");
const IPTCPatch kCrashPatch({{F::creator, "Anna Rossì"}, {F::copyright, "© 2026 Anna Rossì"}}, {"porto"});

enum class Scene { jpeg, rawNewSidecar, rawExistingSidecar };

// One photo (and sidecar) as they were before the write, laid out in a fresh folder.
struct Photo {
    fs::path photo, sidecar;
    Bytes photoBytes;
    std::optional<Bytes> sidecarBytes;

    static Photo prepare(Scene scene) {
        static const Bytes jpeg = [] {
            test::TempDir dir;
            test::run("convert -size 16x16 xc:gray '" + (dir / "a.jpg").string() + "'");
            return test::readBytes(dir / "a.jpg");
        }();
        Photo p;
        if (scene == Scene::jpeg) {
            p.photoBytes = jpeg;
        } else {
            const std::string raw = "raw bytes";
            p.photoBytes.assign(raw.begin(), raw.end());
        }
        if (scene == Scene::rawExistingSidecar) {
            const auto text = *SidecarIPTC::apply(IPTCPatch({{F::title, "Molo"}}, {"mare"}), kCrashDate, std::nullopt);
            p.sidecarBytes = Bytes(text.begin(), text.end());
        }
        return p;
    }
    void layOut(const fs::path& folder, Scene scene) {
        photo = folder / (scene == Scene::jpeg ? "IMG_1.jpg" : "IMG_1.CR3");
        sidecar = folder / "IMG_1.xmp";
        test::writeBytes(photo, photoBytes);
        if (sidecarBytes) test::writeBytes(sidecar, *sidecarBytes);
    }
    std::optional<Bytes> sidecarNow() const {
        return fs::exists(sidecar) ? std::optional(test::readBytes(sidecar)) : std::nullopt;
    }
};

std::vector<std::string> varneltFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& name : test::namesIn(folder))
        if (name.find(".varnelt-") != std::string::npos) names.push_back(name);
    return names;
}

// The scan at a later launch, when a sidecar's temporaries are old enough to be a crash's. A
// photo's are left as the crash left them: a changed one may hold another program's save.
void scanLeftovers(const fs::path& folder) {
    for (const auto& name : varneltFiles(folder))
        if (name.ends_with(".tmp")) test::makeOlder(folder / name, 120);
    (void)LeftoverOutcome::scan(folder, PhotoFileLock::folder(), [](const fs::path& item) { fs::remove(item); });
}

// Every journal entry restored from the last to the first; a write that never reached the file
// leaves an entry whose values are not there (changedSince).
void restoreAll(CreditJournal& journal) {
    if (!fs::exists(journal.url())) return;
    auto entries = journal.entries();
    std::reverse(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        try {
            CreditWriter::restore(entry);
        } catch (const CreditWriteError& e) { EXPECT_EQ(e.caso(), CreditWriteError::Case::changedSince); }
    }
}

// One attempt: a home of its own, the photo laid out in its folder, and a new journal.
struct Round {
    test::FamilyHome home;
    fs::path folder = home.dir / "Scatti";
    Photo p;
    std::unique_ptr<CreditJournal> journal;
    Round(const Photo& original, Scene scene) : p(original) {
        fs::create_directories(folder);
        p.layOut(folder, scene);
        journal = CreditJournal::create(home.dir / "registro", kCrashDate);
    }
    void write() const { (void)CreditWriter::write(kCrashPatch, p.photo, journal.get(), kCrashDate, std::nullopt); }
};

class CreditWriterCrash : public testing::TestWithParam<Scene> {};

TEST_P(CreditWriterCrash, killedBeforeAnyCallLeavesWholeFilesThatTheJournalPutsBack) {
    const Scene scene = GetParam();
    const Photo original = Photo::prepare(scene);

    // A write that runs to its end gives the calls and the new files.
    std::vector<sys::Call> calls;
    Photo written;
    {
        test::FamilyHome home;
        Photo p = original;
        p.layOut(home.dir.path(), scene);
        const auto journal = CreditJournal::create(home.dir / "registro", kCrashDate);
        test::KillBeforeNth recorder;
        {
            sys::ScopedHook scoped(recorder);
            ASSERT_TRUE(CreditWriter::write(kCrashPatch, p.photo, journal.get(), kCrashDate, std::nullopt));
        }
        calls = recorder.calls;
        written.photoBytes = test::readBytes(p.photo);
        written.sidecarBytes = p.sidecarNow();
    }
    ASSERT_GT(calls.size(), 5u);

    std::size_t kills = 0, keptNew = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(test::describeKill(calls, n));
        const Round round(original, scene);
        const fs::path& folder = round.folder;
        const Photo& p = round.p;
        const auto& journal = round.journal;
        const bool killed = test::runKilledBefore(n, [&] { round.write(); });

        scanLeftovers(folder);
        const auto photoNow = test::readBytes(p.photo);
        EXPECT_TRUE(photoNow == original.photoBytes || photoNow == written.photoBytes);
        const auto sidecarNow = p.sidecarNow();
        EXPECT_TRUE(sidecarNow == original.sidecarBytes || sidecarNow == written.sidecarBytes);
        if (photoNow != original.photoBytes || sidecarNow != original.sidecarBytes) ++keptNew;

        restoreAll(*journal);
        EXPECT_EQ(test::readBytes(p.photo), original.photoBytes);
        EXPECT_EQ(p.sidecarNow(), original.sidecarBytes);
        EXPECT_EQ(varneltFiles(folder), std::vector<std::string>{});
        if (!killed) {
            EXPECT_EQ(n, calls.size() + 1) << "the write made another number of calls in the child";
            break;
        }
        ++kills;
        ASSERT_LE(n, calls.size());
    }
    EXPECT_EQ(kills, calls.size());
    // Kills came both before and after the new file took the photo's or sidecar's name.
    EXPECT_GT(keptNew, 0u);
    EXPECT_LT(keptNew, kills);
    RecordProperty("kill_points", static_cast<int>(kills));
}

TEST_P(CreditWriterCrash, anyCallFailingWithEIOLeavesWholeFilesThatTheJournalPutsBack) {
    const Scene scene = GetParam();
    const Photo original = Photo::prepare(scene);
    std::size_t failures = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " fails");
        const Round round(original, scene);
        const fs::path& folder = round.folder;
        const Photo& p = round.p;
        const auto& journal = round.journal;
        std::size_t count = 0;
        test::ScriptedHook hook;
        hook.script = [&](sys::Call) { return ++count == n ? sys::Fault{EIO} : sys::Fault{}; };
        bool threw = false;
        {
            sys::ScopedHook scoped(hook);
            try {
                round.write();
            } catch (...) { threw = true; }
        }
        scanLeftovers(folder);
        if (threw) {
            ++failures;
            // A failed write that left no live entry left the files as they were.
            if (!fs::exists(journal->url()) || journal->entries().empty()) {
                EXPECT_EQ(test::readBytes(p.photo), original.photoBytes);
                EXPECT_EQ(p.sidecarNow(), original.sidecarBytes);
            }
        }
        restoreAll(*journal);
        EXPECT_EQ(test::readBytes(p.photo), original.photoBytes);
        EXPECT_EQ(p.sidecarNow(), original.sidecarBytes);
        EXPECT_EQ(varneltFiles(folder), std::vector<std::string>{});
        if (count < n) break;  // the write ended before the nth call
    }
    EXPECT_GT(failures, 3u);
}

// The group form: two photos in one folder and one in another, journalled one by one and then
// replaced together. Killed before any call, each photo is whole (old or new) after the scan,
// and the journal puts every one back byte for byte.
TEST(CreditWriterBatchCrash, killedBeforeAnyCallLeavesEachPhotoWholeAndTheJournalPutsAllBack) {
    const Bytes original = Photo::prepare(Scene::jpeg).photoBytes;
    const std::vector<std::string> names = {"Scatti/A.jpg", "Scatti/B.jpg", "Altri/C.jpg"};
    // Rounds run side by side, so each points the home and the lock folder at its own folder only
    // while it lays out, forks or settles: the child keeps what it was forked with.
    struct Home {
        test::ScopedEnv home, locks;
        explicit Home(const fs::path& dir)
            : home("CFFIXED_USER_HOME", (dir / "home").string()), locks("VARNELT_LOCK_DIR", (dir / "locks").string()) {}
    };
    struct Batch {
        test::TempDir dir;
        std::vector<fs::path> photos;
        std::unique_ptr<CreditJournal> journal;
        pid_t child = 0;
        Batch(const Bytes& bytes, const std::vector<std::string>& names) {
            const Home home(dir.path());
            for (const auto& name : names) {
                photos.push_back(dir / name);
                fs::create_directories(photos.back().parent_path());
                test::writeBytes(photos.back(), bytes);
            }
            journal = CreditJournal::create(dir / "registro", kCrashDate);
        }
        void write() const {
            std::vector<CreditWriter::BatchItem> items;
            for (const auto& photo : photos) items.push_back({photo, kCrashPatch, std::nullopt});
            for (const auto& result : CreditWriter::writeAll(items, journal.get(), kCrashDate))
                if (result.error) std::rethrow_exception(result.error);
        }
    };

    std::vector<sys::Call> calls;
    std::vector<Bytes> written;
    {
        const Batch batch(original, names);
        const Home home(batch.dir.path());
        test::KillBeforeNth recorder;
        {
            sys::ScopedHook scoped(recorder);
            batch.write();
        }
        calls = recorder.calls;
        for (const auto& photo : batch.photos) written.push_back(test::readBytes(photo));
    }
    ASSERT_NE(written[0], original);

    const auto start = [&](std::size_t n) {
        auto batch = std::make_unique<Batch>(original, names);
        const Home home(batch->dir.path());
        batch->child = test::forkKilledBefore(n, [&] { batch->write(); });
        return batch;
    };
    const std::size_t kills =
        test::killGroupBeforeEachCall(calls, names.size(), start, [&](std::size_t, const Batch& batch, bool killed) {
            const Home home(batch.dir.path());
            scanLeftovers(batch.dir / "Scatti");
            scanLeftovers(batch.dir / "Altri");
            std::size_t fresh = 0;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const auto now = test::readBytes(batch.photos[i]);
                EXPECT_TRUE(now == original || now == written[i]) << names[i];
                if (now == written[i]) ++fresh;
            }
            restoreAll(*batch.journal);
            for (const auto& photo : batch.photos) {
                EXPECT_EQ(test::readBytes(photo), original) << photo;
                EXPECT_EQ(varneltFiles(photo.parent_path()), std::vector<std::string>{});
            }
            return test::KillRound{killed, fresh};
        });
    RecordProperty("kill_points", static_cast<int>(kills));
}

INSTANTIATE_TEST_SUITE_P(Scenes, CreditWriterCrash,
                         testing::Values(Scene::jpeg, Scene::rawNewSidecar, Scene::rawExistingSidecar),
                         [](const testing::TestParamInfo<Scene>& scene) {
                             switch (scene.param) {
                             case Scene::jpeg: return std::string("jpeg");
                             case Scene::rawNewSidecar: return std::string("rawNewSidecar");
                             case Scene::rawExistingSidecar: return std::string("rawExistingSidecar");
                             }
                             return std::string();
                         });

}  // namespace
}  // namespace varnelt
