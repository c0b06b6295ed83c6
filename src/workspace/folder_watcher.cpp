/*
 * Watches one folder and fills the credit fields of photos that arrive after the watch began.
 * start() records the photos already there as known; on each timer firing, tick() follows the new
 * ones until they stop changing and are whole, then hands them as a batch to fill() on a pool
 * thread. The result returns as a queued call to fillDone(), so the members change only on the
 * watcher's own thread. working_ is true from the scan until the batch is done and keeps a second
 * one from starting. The folder is kept in the settings, where resume() finds it.
 */
#include "workspace/folder_watcher.hpp"

#include <QMetaObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>

#include "credit/credit_journal.hpp"
#include "credit/credit_planner.hpp"
#include "credit/credit_writer.hpp"
#include "photo_file/leftover_outcome.hpp"
#include "photo_file/photo_format.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/image_properties.hpp"
#include "platform/sys_seam.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/casa_comune.hpp"
#include "workspace/failure_text.hpp"
#include "workspace/photo_row.hpp"
#include "workspace/user_text.hpp"
#include "workspace/workspace_settings.hpp"

namespace varnelt::workspace {

namespace fs = std::filesystem;

namespace {

// The tenth sighting gives up: at 3 seconds a tick, about 27 seconds after the first.
constexpr int kUnreadableTicks = 9;  // given up on the tick after this many
constexpr double kResumeInterval = 3;
constexpr std::size_t kJPEGTail = 64;

// The size and content modification date the file system reports.
FolderWatcher::Stamp stampOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    // The date is cut to Instant's precision. Two stamps of an untouched file are cut alike, so
    // they still compare equal in tick().
    return {static_cast<std::int64_t>(st.st_size), Instant(std::chrono::duration_cast<Instant::duration>(since))};
}

// An end-of-image marker within the last 64 bytes.
bool endsLikeJPEG(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= 1) return false;
    const auto tail = bytes.last(std::min(bytes.size(), kJPEGTail));
    // The pair may stand anywhere in the tail, so a few bytes after the marker do no harm. The
    // bound keeps i + 1 inside: with 64 bytes, i ends at 62.
    for (std::size_t i = 0; i + 1 < tail.size(); ++i)
        if (tail[i] == 0xFF && tail[i + 1] == 0xD9) return true;
    return false;
}

// One change of these kinds is enough: some field wanted a date, code or value the photo couldn't
// give.
bool leavesSomethingUnfilled(const PhotoPlan& plan) {
    using K = CreditChange::Kind;
    return std::any_of(plan.changes.begin(), plan.changes.end(), [](const CreditChange& change) {
        return change.kind == K::needsDate || change.kind == K::needsCodes || change.kind == K::needsValue ||
               change.kind == K::unknownCode;
    });
}

CreditResolved emptyResolved() { return CreditResolved::resolve(CreditGlobal{}, std::nullopt); }

}  // namespace

const QString FolderWatcher::settingsKey = QStringLiteral("watchedFolder");

// Until the owner replaces resolved, fills work from an empty template.
FolderWatcher::FolderWatcher(fs::path journalFolder, UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      resolved(&emptyResolved),
      cameraBodiesFile{CasaComune::cartella() / "Camera Bodies.json", false},
      journalFolder_(std::move(journalFolder)),
      defaults_(defaults) {
    fillPool_.setThreadPriority(QThread::LowPriority);
    // One thread, so batches never run side by side, and at low priority they give way to the rest
    // of the program.
    fillPool_.setMaxThreadCount(1);
}

FolderWatcher::~FolderWatcher() {
    // The timer alone is dropped, without calling stop(): that would also remove the saved folder,
    // and resume() would find nothing at the next launch.
    timer_.reset();
    // Waits while the object is still whole, so a running fill that reaches for the watcher
    // through its QPointer doesn't meet one half destroyed.
    fillPool_.waitForDone();
}

// Setters: an equal value announces nothing; a fill's additions always announce.

void FolderWatcher::setFolder(std::optional<fs::path> value) {
    if (folder_ == value) return;
    folder_ = std::move(value);
    Q_EMIT folderChanged();
}
void FolderWatcher::setFilled(int value, bool announce) {
    const bool changed = announce || filled_ != value;
    filled_ = value;
    if (changed) Q_EMIT filledChanged();
}
void FolderWatcher::setLastFilled(std::optional<std::string> value) {
    if (lastFilled_ == value) return;
    lastFilled_ = std::move(value);
    Q_EMIT lastFilledChanged();
}
void FolderWatcher::setFailed(Texts value, bool announce) {
    // Compared before value is moved from; afterwards its content can't be relied on.
    const bool changed = announce || failed_ != value;
    failed_ = std::move(value);
    if (changed) Q_EMIT failedChanged();
}
void FolderWatcher::setIsReachable(bool value) {
    if (isReachable_ == value) return;
    isReachable_ = value;
    Q_EMIT isReachableChanged();
}
void FolderWatcher::setPartial(int value, bool announce) {
    const bool changed = announce || partial_ != value;
    partial_ = value;
    if (changed) Q_EMIT partialChanged();
}

// Watching ---------------------------------------------------------------------------------------

void FolderWatcher::start(const fs::path& folder, double interval) {
    // Has to come before the folder is saved further down, because stop() removes the settings
    // key.
    stop();
    setFolder(folder);
    setFilled(0);
    setPartial(0);
    setLastFilled(std::nullopt);
    setFailed({});
    known_.clear();
    pending_.clear();
    unreadableTicks_.clear();
    // Must be set before baseline(), which otherwise returns without listing. If the folder can't
    // be reached now it stays true, and a later tick takes the baseline.
    needsBaseline_ = true;
    baseline();
    defaults_.setValue(settingsKey, settingsPath(folder));
    timer_ = std::make_unique<QTimer>();
    // Seconds to whole milliseconds, with any fraction cut: 3 gives 3000, 0.5 gives 500.
    timer_->setInterval(std::chrono::milliseconds(static_cast<std::int64_t>(interval * 1000)));
    // The timer holds the watcher weakly; each firing runs the tick as a task of its own.
    QObject::connect(timer_.get(), &QTimer::timeout, [self = QPointer(this)] {
        // Being queued, tick() runs after the timeout signal has returned, so a slot that answers
        // one of its signals with stop() doesn't destroy the timer inside the timer's own signal.
        if (self) QMetaObject::invokeMethod(self.data(), &FolderWatcher::tick, Qt::QueuedConnection);
    });
    timer_->start();
}

void FolderWatcher::resume() {
    // A watch already running is left alone, with its counts.
    if (folder_) return;
    const auto path = defaults_.stringValue(settingsKey);
    if (path) start(pathFromSettings(*path), kResumeInterval);
}

// Counts, failures and known files stay as they were until the next start() clears them.
void FolderWatcher::stop() {
    timer_.reset();
    setFolder(std::nullopt);
    setIsReachable(true);
    defaults_.remove(settingsKey);
}

void FolderWatcher::baseline() {
    if (!folder_) return;
    std::error_code error;
    setIsReachable(fs::is_directory(*folder_, error));
    // Reachability is refreshed on every call, but the listing is taken only while a baseline is
    // due.
    if (!isReachable_ || !needsBaseline_) return;
    const auto listed = photoFiles(*folder_, false);
    // A folder that exists but can't be listed counts as unreachable. needsBaseline_ stays true,
    // so the next tick tries again.
    if (!listed) {
        setIsReachable(false);
        return;
    }
    known_.clear();
    // tick() looks files up by the same standardized spelling; with another one, old photos would
    // pass for new.
    for (const auto& url : *listed) known_.insert(standardizedPath(url));
    needsBaseline_ = false;
}

void FolderWatcher::tick() {
    // A tick queued before stop() can still arrive and finds no folder here.
    if (!folder_ || working_) return;
    // Read first, because baseline() clears the flag when it succeeds.
    const bool baselineWasNeeded = needsBaseline_;
    baseline();
    // The tick that takes a late baseline does nothing else.
    if (!folder_ || !isReachable_ || baselineWasNeeded) return;
    // Each early return below must set this back to false, or no later tick would do anything;
    // after a hand-over, fillDone() does it.
    working_ = true;
    const auto listed = photoFiles(*folder_, false);
    if (!listed) {
        working_ = false;
        return;
    }
    const Instant now = clock();
    // Built afresh on each tick, so files that have vanished or become empty drop out of pending_.
    std::map<fs::path, Stamp> kept;
    std::vector<fs::path> ready;
    Texts failed = failed_;
    for (const auto& url : *listed) {
        fs::path file = standardizedPath(url);
        if (known_.contains(file)) continue;
        const Stamp stamp = stampOf(file);
        if (stamp.size <= 0) {
            // Counted over the whole watch: a file empty now and then still comes to its end.
            int& ticks = unreadableTicks_[file];
            if (ticks + 1 > kUnreadableTicks) {
                known_.insert(file);
                failed.push_back(userText(QT_TRANSLATE_NOOP("CreditModel", "%1: empty or unreadable file"))
                                     .arg(settingsPath(file.filename()))
                                     .toStdString());
            } else {
                ++ticks;
            }
            continue;
        }
        // Without a date the age is infinite, so the minimum age doesn't hold the file back and
        // the unchanged stamp has to suffice.
        const double age = stamp.modified ? std::chrono::duration<double>(now - *stamp.modified).count()
                                          : std::numeric_limits<double>::infinity();
        const auto previous = pending_.find(file);
        // Takes at least two ticks. A file seen at 4 MB and then at 6 MB is kept with its new
        // stamp; if the third tick finds that stamp again and the file is old enough, isComplete()
        // is asked. That test comes last because it reads the file.
        if (previous != pending_.end() && previous->second == stamp && age >= minimumAge && isComplete(file))
            ready.push_back(std::move(file));
        else kept.emplace(std::move(file), stamp);
    }
    pending_ = std::move(kept);
    setFailed(std::move(failed));
    if (ready.empty()) {
        working_ = false;
        return;
    }
    // Handed to a fill, a file is never looked at again, whatever the fill makes of it.
    known_.insert(ready.begin(), ready.end());
    // The template is fetched on the watcher's thread, and the task gets copies of everything it
    // needs, so later changes to the members don't reach a running batch.
    const CreditResolved forced = (resolved ? resolved() : emptyResolved()).forcing(WriteMode::ifEmpty);
    fillPool_.start([self = QPointer(this), ready = std::move(ready), forced, journal = journalFolder_,
                     bodies = cameraBodiesFile] {
        FillResult result = fill(ready, forced, journal, bodies);
        if (FolderWatcher* watcher = self.data())
            QMetaObject::invokeMethod(
                watcher, [watcher, result = std::move(result)] { watcher->fillDone(result); }, Qt::QueuedConnection);
    });
}

// Runs on the watcher's thread. The figures are added to those of earlier batches; lastFilled_
// keeps its name when this batch wrote nothing.
void FolderWatcher::fillDone(const FillResult& result) {
    setFilled(filled_ + result.filled, true);
    setPartial(partial_ + result.partial, true);
    Texts failed = failed_;
    failed.insert(failed.end(), result.failures.begin(), result.failures.end());
    setFailed(std::move(failed), true);
    if (result.lastFile) setLastFilled(result.lastFile);
    working_ = false;
}

// Completeness and filling (any thread) ------------------------------------------------------------

bool FolderWatcher::isComplete(const fs::path& file) {
    fileops::FileDescriptor fd;
    struct stat st {};
    if (fileops::openRegularFile(file, O_RDONLY | O_CLOEXEC | O_NOCTTY, fd, &st) != 0) return false;
    const std::string extension = unicode::lowercased(pathExtension(file));
    if (extension == "jpg" || extension == "jpeg") {
        // The last bytes first: a JPEG still being written, or one that never ends, is not read
        // whole on every tick.
        std::uint8_t tail[kJPEGTail];
        // The tail starts at size - count: 1000 bytes give 64 from offset 936, while 40 bytes give
        // all 40 from offset 0. Taking the smaller of the two keeps the offset from going below
        // zero.
        const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, kJPEGTail));
        // pread doesn't move the file position, so the full read further down isn't shifted by it.
        const ssize_t got = sys::pread(fd.get(), tail, count, static_cast<off_t>(size - count));
        if (got != static_cast<ssize_t>(count) || !endsLikeJPEG(std::span(tail, count))) return false;
    }
    std::vector<std::uint8_t> bytes;
    // A failed read counts as not complete yet; the file stays pending and is tried again on the
    // next tick.
    if (fileops::readAll(fd.get(), bytes, fileops::sizeHint(st)) != 0) return false;
    // Where the container is known its walk decides; otherwise an image the metadata reader takes.
    return sniffPhotoFormat(bytes) ? LeftoverOutcome::isIntact(bytes) : ImageProperties::read(bytes).has_value();
}

// Works only on its arguments, never on a watcher, so it can run on the pool thread. A photo that
// fails adds its name and reason to the result, and the loop goes on to the next.
FolderWatcher::FillResult FolderWatcher::fill(const std::vector<fs::path>& photos, const CreditResolved& resolved,
                                              const fs::path& journalFolder, const CameraBodiesFile& bodiesFile) {
    const std::optional<CameraBodies> bodies = bodiesFile.load();
    std::vector<fs::path> ordered = photos;
    std::sort(ordered.begin(), ordered.end(), photoOrder);
    FillResult result;
    // Created just before the first write and shared by the rest of the batch, so a batch with
    // nothing to write makes no journal.
    std::unique_ptr<CreditJournal> journal;
    for (const auto& url : ordered) {
        const std::string name = url.filename().string();
        auto failure = [&](const std::string& reason) { result.failures.push_back(name + ": " + reason); };
        PhotoRow row = PhotoRow::make(url, 0, 0);
        // Number and total are emptied before the planner sees the facts, so nothing derived from
        // the two zeros above can end up in a field.
        row.facts.number.reset();
        row.facts.total.reset();
        row = readPhoto(std::move(row), bodies);
        if (row.readError) {
            failure(*row.readError);
            continue;
        }
        // These photos are passed over silently, counted neither as failed nor as partial.
        const auto caso = row.target.caso();
        if (!row.current || caso == CreditTarget::Case::twinOfRaw || caso == CreditTarget::Case::signed_ ||
            caso == CreditTarget::Case::unsupported)
            continue;
        const PhotoPlan plan = CreditPlanner::plan(resolved, *row.current, row.facts);
        // Counted before the patch is looked at, so a photo can be both partial and filled, or
        // partial with nothing written.
        if (leavesSomethingUnfilled(plan)) ++result.partial;
        const IPTCPatch patch = plan.patch();
        if (patch.isEmpty()) continue;
        // Whole seconds, as the journal keeps them.
        const Instant now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        try {
            if (!journal) journal = CreditJournal::create(journalFolder, now);
            // When write returns false the photo is neither filled nor failed.
            if (CreditWriter::write(patch, url, journal.get(), now, row.stored ? row.stored : row.current)) {
                ++result.filled;
                result.lastFile = name;
            }
        } catch (...) { failure(writeFailureText(std::current_exception())); }
    }
    return result;
}

}  // namespace varnelt::workspace
