// The marks rewrite of many photos at once against one photo at a time: the same outcomes and
// bytes, each photo whole after a crash at any call, and the sidecar write queue's reports the
// same with and without the group form.
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "capture_time/embedded_marks.hpp"
#include "capture_time/photos.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/exif_block.hpp"
#include "photo_file/leftover_outcome.hpp"
#include "photo_file/photo_file_error.hpp"
#include "platform/sys_seam.hpp"
#include "sidecar/writer/sidecar_writer_queue.hpp"
#include "support/kill_hook.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"
#include "vocabulary/photo_file_lock.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;

const LabelProfile& englishProfile() { return LabelProfile::lightroomEnglish(); }
// One fixed date for all rewrites, so that results compared byte for byte cannot differ through
// the time at which each was made.
const Instant kGroupDate = std::chrono::sys_days{std::chrono::year{2024} / 3 / 1};

struct Case {
    std::string name;
    ByteVector bytes;
    Marks marks;
    // The orientation to write along with the marks; without a value the rewrite is asked for
    // none.
    std::optional<int> orientation;
    bool keepPacket = false;                         // the transform leaves the packet as it is
    std::function<void(const fs::path&)> meanwhile;  // another program's save while the write runs
};

ByteVector fixture(const char* name) { return readBytes(fixturePath(name)); }

// The order matters: the tests below pick cases by position, 0 to 3 as the rewritten ones, 4 as
// the unchanged one and 5 to 7 as the failures. Add new cases at the end.
std::vector<Case> cases() {
    // The bytes stay the same but the rename puts another file in the photo's place, so a
    // comparison of content alone would not notice this save.
    const auto savedAgain = [](const fs::path& photo) {
        const fs::path saved = photo.string() + ".saved";
        writeBytes(saved, readBytes(photo));
        fs::rename(saved, photo);
    };
    return {
        {"orientation.jpg", fixture("jfif_exif_icc.jpg"), Marks(3, std::nullopt, Flag::none), 1, false, {}},
        {"packet.jpg", fixture("capture_dates.jpg"), Marks(2, LabelColor::red, Flag::pick), std::nullopt, false, {}},
        {"packet.tif", fixture("capture_dates.tif"), Marks(4, std::nullopt, Flag::none), 8, false, {}},
        {"first.tif", fixture("plain.tif"), Marks(1, std::nullopt, Flag::reject), std::nullopt, false, {}},
        {"unchanged.jpg", fixture("capture_dates.jpg"), Marks::unmarked, std::nullopt, true, {}},
        {"a.png", fixture("capture_dates.png"), Marks(5, std::nullopt, Flag::none), std::nullopt, false, {}},
        {"a.heic", heif(), Marks(5, std::nullopt, Flag::none), std::nullopt, false, {}},
        {"moved.jpg", fixture("capture_dates.jpg"), Marks(2, std::nullopt, Flag::none), std::nullopt, false,
         savedAgain},
    };
}

// The lambdas hold copies of the case and the path, so a job does not depend on the lifetime of
// either.
EmbeddedState::RewriteJob jobOf(const Case& c, const fs::path& photo) {
    return {photo, c.orientation,
            [c, photo](const std::optional<std::string>& packet) {
                // Runs inside the transform, when the packet has already been read and the new
                // file is not yet in place; that is the moment at which another program's save
                // must be noticed.
                if (c.meanwhile) c.meanwhile(photo);
                if (c.keepPacket) return packet;
                return EmbeddedMarks::markedPacket(packet, c.marks, englishProfile(), kGroupDate, c.orientation,
                                                   std::nullopt);
            },
            [c](const std::optional<std::string>& reread) {
                // The check gets the packet as reread after the transform. With keepPacket no
                // marks were set, so there is nothing to verify.
                if (!c.keepPacket) EmbeddedMarks::verifyMarks(reread, c.marks);
            }};
}

// What the rewrite of the whole file in memory gives: the transformed packet placed, then the
// orientation written.
ByteVector wholeFileRewrite(const Case& c) {
    const auto packet = embeddedXMP(c.bytes);
    const auto next = c.keepPacket ? packet
                                   : EmbeddedMarks::markedPacket(packet, c.marks, englishProfile(), kGroupDate,
                                                                 c.orientation, std::nullopt);
    // An unchanged packet is not placed again, since placing it could alter bytes in a file that
    // should stay as it is.
    ByteVector bytes = next && next != packet ? placeXMP(c.bytes, *next).bytes : c.bytes;
    // The orientation is read from the bytes that already hold the new packet, and written only
    // where it differs, so a photo that has the wanted value keeps its bytes.
    if (c.orientation && readOrientation(bytes) != static_cast<std::uint32_t>(*c.orientation))
        bytes = writeOrientation(static_cast<std::uint32_t>(*c.orientation), bytes);
    return bytes;
}

// Turns an exception into a value that can be compared, with nullopt for success. An exception of
// another type leaves this function, so it cannot pass for a success.
std::optional<PhotoFileError> errorOf(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const PhotoFileError& e) { return e; }
    return std::nullopt;
}

TEST(MarksGroup, givesEachPhotoTheOutcomeAndBytesOfItsOwnRewrite) {
    TempDir dir;
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "group");
    const auto all = cases();
    std::vector<EmbeddedState::RewriteJob> jobs;
    for (const auto& c : all) {
        writeBytes(dir / "one" / c.name, c.bytes);
        writeBytes(dir / "group" / c.name, c.bytes);
        // Each job is bound to its copy in the group folder; the copy in the other folder gets its
        // own job in the loop below.
        jobs.push_back(jobOf(c, dir / "group" / c.name));
    }
    const auto outcomes = EmbeddedState::rewriteAll(jobs);
    // Stops the test here on a mismatch, because the loop and the fixed positions below index into
    // outcomes.
    ASSERT_EQ(outcomes.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& c = all[i];
        SCOPED_TRACE(c.name);
        std::exception_ptr alone;
        const auto photo = dir / "one" / c.name;
        const auto job = jobOf(c, photo);
        try {
            // The same steps for a single photo; a failure is kept so that it can be compared with
            // the group's outcome for that photo.
            EmbeddedState::rewrite(photo, job.orientation, job.transform, job.check);
        } catch (...) { alone = std::current_exception(); }
        EXPECT_EQ(errorOf(outcomes[i].error), errorOf(alone));
        // Compared after failures too: a refused photo must end with the same bytes by both
        // routes.
        EXPECT_EQ(readBytes(dir / "group" / c.name), readBytes(photo));
        if (!alone) {
            EXPECT_EQ(readBytes(photo), wholeFileRewrite(c));
            // The rewritten flag has to agree with the bytes: true exactly when the photo differs
            // from what was written at the start.
            EXPECT_EQ(outcomes[i].rewritten, readBytes(photo) != c.bytes);
        }
    }
    // Fixed expectations for the failing cases, because the comparison above would also pass if
    // both routes failed in the same wrong way.
    EXPECT_EQ(errorOf(outcomes[5].error), PhotoFileError::unsupportedFormat());
    EXPECT_EQ(errorOf(outcomes[6].error), PhotoFileError::unsafe("XMP nei HEIF non ancora sicuro"));
    EXPECT_EQ(errorOf(outcomes[7].error), PhotoFileError::changedOnDisk());
    EXPECT_FALSE(outcomes[4].rewritten);
    for (std::size_t i : {0, 1, 2, 3}) EXPECT_TRUE(outcomes[i].rewritten) << all[i].name;
    // Neither successes nor failures may leave a working file with .varnelt in its name beside the
    // photos.
    for (const auto& folder : {dir / "one", dir / "group"})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".varnelt"), std::string::npos) << entry.path();
}

// Two photos in one folder and a TIFF in another, rewritten together and killed before each
// call in turn: after the leftover scan each photo is its old or its new file.
TEST(MarksGroup, killedBeforeAnyCallLeavesEachPhotoWhole) {
    const auto all = cases();
    const std::vector<std::pair<std::string, std::size_t>> names = {
        {"Scatti/A.jpg", 0}, {"Scatti/B.jpg", 1}, {"Altri/C.tif", 2}};
    // One attempt in a temporary folder of its own, so that what a killed run leaves behind cannot
    // reach the next.
    struct Round {
        TempDir dir;
        std::vector<fs::path> photos;
        std::vector<EmbeddedState::RewriteJob> jobs;
        pid_t child = 0;
        Round(const std::vector<Case>& all, const std::vector<std::pair<std::string, std::size_t>>& names) {
            for (const auto& [name, which] : names) {
                photos.push_back(dir / name);
                // Two of the photos share a folder; create_directories accepts one that already
                // exists.
                fs::create_directories(photos.back().parent_path());
                writeBytes(photos.back(), all[which].bytes);
                jobs.push_back(jobOf(all[which], photos.back()));
            }
        }
        // Throws the first error among the outcomes, so a run that fails without being killed is
        // not taken for a finished one.
        void write() const {
            for (const auto& outcome : EmbeddedState::rewriteAll(jobs))
                if (outcome.error) std::rethrow_exception(outcome.error);
        }
    };
    std::vector<sys::Call> calls;
    std::vector<ByteVector> written;
    {
        // A first run to the end, in this process, records the sequence of calls and the bytes
        // each photo should have afterwards. The killed runs are measured against both.
        const Round round(all, names);
        KillBeforeNth recorder;
        {
            sys::ScopedHook scoped(recorder);
            round.write();
        }
        calls = recorder.calls;
        for (const auto& photo : round.photos) written.push_back(readBytes(photo));
    }
    // The photos are written in the parent before the fork, so only the calls of the rewrite
    // itself count towards n.
    const auto start = [&](std::size_t n) {
        auto round = std::make_unique<Round>(all, names);
        round->child = forkKilledBefore(n, [&] { round->write(); });
        return round;
    };
    killGroupBeforeEachCall(calls, names.size(), start, [&](std::size_t, const Round& round, bool killed) {
        // The scan runs before the photos are read, since a killed run may leave work that has to
        // be settled first. Both folders need it, as the photos are spread over them.
        for (const char* folder : {"Scatti", "Altri"})
            (void)LeftoverOutcome::scan(round.dir / folder, round.dir / "locks",
                                        [](const fs::path& item) { fs::remove(item); });
        std::size_t fresh = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto now = readBytes(round.photos[i]);
            // Anything but the complete old or the complete new bytes is a failure, such as a
            // truncated file or a new packet with the old orientation.
            EXPECT_TRUE(now == all[names[i].second].bytes || now == written[i]) << names[i].first;
            // Old and new bytes differ for these three cases, so the count is the number of photos
            // whose rewrite had taken effect before the kill.
            if (now == written[i]) ++fresh;
        }
        return KillRound{killed, fresh};
    });
}

// What the queue told its owner about each photo, and the marks each photo ends with.
struct Told {
    // Only file names are stored, so runs in different folders can be equal. The vectors also
    // compare the order of the reports and any repeats.
    std::vector<std::string> rewritten, written, unwritable, failures;
    std::map<std::string, std::optional<Marks>> marks;
    bool operator==(const Told&) const = default;
};

// The queue writes a folder of photos with the route as given; the first photo's lock is held by
// another writer for a moment.
Told drain(const fs::path& folder, EmbeddedFileWriter route) {
    const std::vector<std::pair<std::string, ByteVector>> photos = {{"a.jpg", fixture("jfif_exif_icc.jpg")},
                                                                    {"b.tif", fixture("capture_dates.tif")},
                                                                    {"c.png", fixture("capture_dates.png")},
                                                                    {"d.jpg", fixture("capture_dates.jpg")},
                                                                    {"e.tif", fixture("plain.tif")}};
    fs::create_directories(folder);
    for (const auto& [name, bytes] : photos) writeBytes(folder / name, bytes);
    Told told;
    SidecarWriter::Queue::Setup setup;
    setup.embedded = std::move(route);
    setup.delay = std::chrono::milliseconds(100);  // every change is queued before the pass
    const auto name = [](const fs::path& p) { return p.filename().string(); };
    // The callbacks write into told by reference; it is declared before the queue and so outlives
    // it.
    setup.onFileRewritten = [&](const fs::path& p) { told.rewritten.push_back(name(p)); };
    setup.onWritten = [&](const SidecarWriter::Written& w) { told.written.push_back(name(w.photo)); };
    setup.onUnwritable = [&](const fs::path& p, Unwritable) { told.unwritable.push_back(name(p)); };
    setup.onFailure = [&](const SidecarWriter::Failure& f) { told.failures.push_back(name(f.photo) + f.message); };
    {
        std::optional<PhotoFileLock::detail::HeldSlots> busy;
        // Taken before the queue exists, so its first attempt at a.jpg finds the lock held. The
        // optional allows the release at a chosen moment below.
        busy.emplace(PhotoFileLock::slot(folder / "a.jpg"), PhotoFileLock::folder(), 1);
        SidecarWriter::Queue queue(std::move(setup));
        for (const auto& [file, bytes] : photos) {
            // d.jpg is queued without marks, to show that a queued change which alters nothing is
            // not reported as a rewrite.
            const Marks marks = file == "d.jpg" ? Marks::unmarked : Marks(3, LabelColor::green, Flag::none);
            queue.queueMarks(folder / file, marks, MarkFields::rating, kGroupDate, std::nullopt, std::nullopt);
        }
        // A second change for a photo that already has marks waiting; both must reach the file.
        queue.queueOrientation(folder / "a.jpg", 8, kGroupDate, std::nullopt);
        // Longer than the queue's delay of 100 ms, so the pass starts while the lock is still
        // held.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Released before the wait, which would otherwise depend on a lock that this same function
        // holds.
        busy.reset();
        queue.waitUntilDrained();
    }
    // Read from disk once the queue is gone, so these are the marks that the photos really hold
    // and not what was reported.
    for (const auto& [file, bytes] : photos) {
        const auto read = EmbeddedMarks::readState(folder / file);
        told.marks[file] = read ? read->marks : std::nullopt;
    }
    return told;
}

TEST(MarksGroup, theQueueReportsTheSameWithAndWithoutTheGroupForm) {
    FamilyHome home;
    TempDir dir;
    EmbeddedFileWriter alone = EmbeddedMarks::writer();
    // Without the group form the queue has to write photo by photo, which gives the reference for
    // the comparison.
    alone.writeAll = nullptr;
    std::vector<std::size_t> groups;
    EmbeddedFileWriter grouped = EmbeddedMarks::writer();
    // Notes the size of each group and passes the work on unchanged, so the test can tell that the
    // group form was really used.
    grouped.writeAll = [&groups](const std::vector<EmbeddedFileWriter::Request>& photos, const LabelProfile& p) {
        groups.push_back(photos.size());
        return EmbeddedMarks::writeSelectedAll(photos, p);
    };
    const Told one = drain(dir / "one", alone);
    const Told many = drain(dir / "many", grouped);
    // Equality alone does not show that either run was right, so the lines below pin the expected
    // reports.
    EXPECT_EQ(many, one);
    // a.jpg appears once although two changes were queued for it, and d.jpg not at all.
    EXPECT_EQ(one.rewritten, (std::vector<std::string>{"a.jpg", "b.tif", "e.tif"}));
    EXPECT_EQ(one.unwritable, std::vector<std::string>{"c.png"});
    EXPECT_EQ(one.marks.at("b.tif"), Marks(3, LabelColor::green, Flag::none));
    // The orientation must survive beside the marks queued for the same photo.
    EXPECT_EQ(EmbeddedState::read(dir / "many" / "a.jpg").orientation, 8);
    // One group call with four photos; four calls with one photo each would give {1, 1, 1, 1} and
    // fail.
    EXPECT_EQ(groups, std::vector<std::size_t>{4});
}

}  // namespace
}  // namespace varnelt
