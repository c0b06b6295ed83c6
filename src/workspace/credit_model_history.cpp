// The journals offered for restore, the restore of one journal and the undo of the last apply.
#include <QMetaObject>
#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "credit/credit_write_error.hpp"
#include "credit/credit_writer.hpp"
#include "platform/file_ops.hpp"
#include "platform/sys_seam.hpp"
#include "workspace/count_texts.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/failure_text.hpp"
#include "workspace/user_text.hpp"

namespace varnelt::workspace {

namespace fs = std::filesystem;

namespace {

// Lists the journals of a folder as jobs, newest first, and puts photos back from one of them. The
// file work of a restore runs on applyPool_; a queued call then brings the outcome to the model's
// thread, where the journal is retired, the photos are read again and the caller's callback runs.
// Both the restore that returns a future and the undo go through restoreJournal, so isApplying_
// guards them alike. The undo takes its journal from lastOutcome_ and has nothing to do once that
// is cleared.
constexpr std::size_t kShownFailures = 20;

// For a journal whose date nothing tells: before any other (the clock reaches back to 1677).
constexpr Instant kDistantPast = Instant::min();

// Joins seconds and nanoseconds into one time in the clock's own tick. A file without a creation
// time gets kDistantPast, which the newest-first sort of jobs puts last.
Instant creationDate(const Path& file) {
    const auto made = fileops::creationTime(file);
    if (!made) return kDistantPast;
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::seconds(made->tv_sec) +
                                                                 std::chrono::nanoseconds(made->tv_nsec)));
}

// Needs nothing but the journal path, so the pool thread can run it without touching the model.
// Once the journal is read, each entry lands in one of three places: of 5 entries with one changed
// since and one failing, restored is 3, changedSince 1 and failed holds one line.
UndoOutcome restoreEntries(const Path& journal) {
    UndoOutcome outcome;
    std::vector<CreditJournalEntry> entries;
    try {
        entries = CreditJournal(journal).entries();
    } catch (const std::exception& error) {
        outcome.failed.push_back(userText(QT_TRANSLATE_NOOP("CreditModel", "Log of changes: %1"))
                                     .arg(QString::fromStdString(writeFailureText(error)))
                                     .toStdString());
        return outcome;
    }
    // Reported as a failure, not as a restore of nothing, so restoreJournal does not retire the
    // journal.
    if (entries.empty()) {
        outcome.failed.push_back(userString(QT_TRANSLATE_NOOP("CreditModel", "The log of changes is empty.")));
        return outcome;
    }
    // Goes from the last entry to the first: if a photo is listed twice, A to B and then B to C, C
    // must go back to B before the older entry can bring back A.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        try {
            CreditWriter::restore(*entry);
            ++outcome.restored;
        } catch (const CreditWriteError& error) {
            // A photo changed since is counted without being named, yet it keeps the journal from
            // being retired just as a failure does.
            if (error.caso() == CreditWriteError::Case::changedSince) ++outcome.changedSince;
            else outcome.failed.push_back(Path(entry->photo).filename().string() + ": " + writeFailureText(error));
        } catch (...) {
            outcome.failed.push_back(Path(entry->photo).filename().string() + ": " +
                                     writeFailureText(std::current_exception()));
        }
    }
    return outcome;
}

}  // namespace

std::vector<Job> CreditModel::jobs() const { return jobs(journalFolder_); }

// Reads each journal in full to date it and count its entries. A folder that cannot be opened
// gives an empty list, and an empty journal is left out. One that cannot be read stays listed with
// a count of 0.
std::vector<Job> CreditModel::jobs(const Path& journalFolder) {
    std::vector<Job> found;
    std::error_code error;
    fs::directory_iterator listing(journalFolder, error);
    if (error) return found;
    for (const auto& item : listing) {
        const Path& url = item.path();
        // This also hides restored journals, which restoreJournal renames to another extension.
        if (url.extension() != ".jsonl") continue;
        try {
            const auto entries = CreditJournal(url).entries();
            if (entries.empty()) continue;
            // Entries need not be in order of time: 10:05, 10:02, 10:07 date the job 10:02.
            Instant earliest = entries.front().date;
            for (const auto& entry : entries) earliest = std::min(earliest, entry.date);
            found.push_back({url, earliest, static_cast<int>(entries.size())});
        } catch (...) { found.push_back({url, creationDate(url), 0}); }
    }
    std::stable_sort(found.begin(), found.end(), [](const Job& a, const Job& b) { return a.date > b.date; });
    return found;
}

QFuture<UndoOutcome> CreditModel::restore(const Path& journal) {
    // Shared because std::function must be copyable and a QPromise can only be moved.
    auto promise = std::make_shared<QPromise<UndoOutcome>>();
    promise->start();
    QFuture<UndoOutcome> future = promise->future();
    restoreJournal(journal, [promise](const UndoOutcome& outcome) {
        promise->addResult(outcome);
        promise->finish();
    });
    return future;
}

// When busy, done runs before this returns, with a default outcome; otherwise it runs last, from
// the callback of readAgain.
void CreditModel::restoreJournal(const Path& journal, std::function<void(const UndoOutcome&)> done) {
    if (isApplying_) {
        done({});
        return;
    }
    // Set before the work is queued, so a second call is turned away even if the pool has not
    // started yet.
    setIsApplying(true);
    applyPool_.start([this, journal, done = std::move(done)]() mutable {
        UndoOutcome outcome = restoreEntries(journal);
        QMetaObject::invokeMethod(
            this,
            [this, journal, outcome = std::move(outcome), done = std::move(done)] {
                // A job restored in part keeps its name, so it stays in the list and can be tried
                // again.
                if (outcome.changedSince == 0 && outcome.failed.empty()) {
                    Path retired = journal;
                    retired.replace_extension(".riportato");
                    if (sys::renameNoReplace(journal.c_str(), retired.c_str()) != 0) {
                        setErrorMessage(
                            userText(
                                QT_TRANSLATE_NOOP("CreditModel",
                                                  "The photos are back as they were, but the job stays in Restore: %1"))
                                .arg(QString::fromUtf8(std::strerror(errno)))
                                .toStdString());
                    }
                }
                // Cleared after a partial restore too, so the undo no longer points at this
                // journal.
                if (lastOutcome_ && lastOutcome_->journal == journal) setLastOutcome(std::nullopt);
                readAgain(std::nullopt, [this, outcome, done] {
                    finishBusy();
                    runPendingOpen();
                    done(outcome);
                });
            },
            Qt::QueuedConnection);
    });
}

QFuture<void> CreditModel::undoLastApply() {
    // A restore while busy answers zeros at once; the undo would then be lost with the outcome.
    if (isApplying_ || !lastOutcome_ || !lastOutcome_->journal) return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // The path passed here lives in lastOutcome_, which is cleared before the callback; the worker
    // has its own copy by then.
    restoreJournal(*lastOutcome_->journal, [this, promise](const UndoOutcome& outcome) {
        setLastOutcome(std::nullopt);
        setUndoMessage(undoMessageText(outcome).toStdString());
        // With 35 failures the first 20 are shown, one to a line. This cannot replace the message
        // about a failed rename, which is set only when failed is empty.
        if (!outcome.failed.empty()) {
            std::string shown;
            for (std::size_t i = 0; i < std::min(kShownFailures, outcome.failed.size()); ++i) {
                if (i > 0) shown += '\n';
                shown += outcome.failed[i];
            }
            setErrorMessage(shown);
        }
        promise->finish();
    });
    return future;
}

}  // namespace varnelt::workspace
