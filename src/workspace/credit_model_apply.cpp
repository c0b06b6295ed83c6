// Confirm lines and the apply: plans a large apply on the judge worker, writes in background
// batches of 16, one journal per run, progress and stop between batches and photos.
#include <QMetaObject>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <unordered_map>

#include "platform/text_list.hpp"
#include "workspace/count_texts.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/failure_text.hpp"
#include "workspace/user_text.hpp"

namespace varnelt::workspace {

namespace fs = std::filesystem;

namespace {

// Plans which photos an apply will change, shows that plan as confirm lines, and writes it in the
// background. planApply hands over an ApplyPlans that is cached, made in place or made on the
// judge worker; apply passes it to startApplyRun. From there startBatch and batchDone take turns
// between applyPool_ and the model's thread until closeApply has the photos read again and
// finishes the promise. One ApplyRun carries the state of the run through these callbacks, and
// stopSignal_ is shared with the worker. Cached plans count as long as the resolved credit and the
// PlanKey still match.
constexpr std::size_t kBatch = 16;
// Rows per answer of readAgain: 300 rows come back as 128, 128 and 44.
constexpr std::size_t kAgainChunk = 128;

std::string failureLine(const Path& photo, const std::exception_ptr& error) {
    return photo.filename().string() + ": " + writeFailureText(error);
}

}  // namespace

// The key under which equal lines of different photos are merged; count is left out because it is
// what gets added up. Added keywords "a, b" have neither field nor kind and give "kw|||a, b".
std::string ConfirmLine::identity() const {
    std::string text = field ? std::string(toText(*field)) : "kw";
    text += '|';
    if (kind) text += std::to_string(static_cast<int>(*kind));
    return text + '|' + old + '|' + newValue;
}

struct CreditModel::ApplyRun {
    QPromise<void> promise;
    bool onlyGlobal = false;
    // Set by startApplyRun, so that apply can tell whether planApply called back before it
    // returned.
    bool planned = false;
    // The run's own copy: replacing plans_ during the writes does not change what is written.
    std::vector<WriteItem> items;
    // Null until startApplyRun has created it; closeApply uses it without a check and so may be
    // called only after that.
    std::shared_ptr<CreditJournal> journal;
    ApplyOutcome outcome;
    // Results that came back, whether written or failed. What is missing from items.size() is what
    // a Stop left undone.
    std::size_t received = 0;
    // Batches answered so far; startBatch derives the next start from it.
    std::size_t batches = 0;
};

namespace {

using ApplyLineIndex = std::unordered_map<std::string, std::size_t>;

// Merges one photo's plan into the lines. The index maps an identity to a position in this very
// vector, so both must be passed together for all photos and the lines sorted only afterwards.
// Forty photos that get the same value in the same field end as one line with count 40.
void addApplyPlanLines(std::vector<ConfirmLine>& lines, ApplyLineIndex& at, const PhotoPlan& plan) {
    auto add = [&](ConfirmLine line) {
        // The size before the push is the position the new line will take; if the identity is
        // already known, emplace changes nothing and the older line is counted up.
        auto [found, inserted] = at.emplace(line.identity(), lines.size());
        if (inserted) lines.push_back(std::move(line));
        else ++lines[found->second].count;
    };
    for (const auto& change : plan.changes)
        if (change.kind != CreditChange::Kind::same) add({change.field, change.kind, change.old, change.newValue, 1});
    // The added keywords of a photo form a single line, so photos getting "a, b" and "a" stay on
    // separate lines.
    if (!plan.addKeywords.empty()) add({std::nullopt, std::nullopt, {}, joined(plan.addKeywords, ", "), 1});
    for (const auto& keyword : plan.unknownKeywords)
        add({std::nullopt, CreditChange::Kind::unknownCode, {}, keyword, 1});
}

// Orders by field number, with the keyword lines placed at contactCountry, and puts smaller counts
// first within a field, so that exceptions stand above the common case. Equal lines keep the order
// in which the photos brought them.
void sortApplyLines(std::vector<ConfirmLine>& lines) {
    auto position = [](const ConfirmLine& line) { return number(line.field.value_or(IPTCField::contactCountry)); };
    std::stable_sort(lines.begin(), lines.end(), [&](const ConfirmLine& a, const ConfirmLine& b) {
        if (position(a) != position(b)) return position(a) < position(b);
        return a.count < b.count;
    });
}

// Only plain writes into empty fields, and nothing the job kind needs left missing.
bool appliesWithoutAsking(const std::vector<ConfirmLine>& lines, const MissingCount& missing) {
    // An empty plan is not a plain write: the answer is no.
    if (lines.empty()) return false;
    // Added keywords have no kind and pass; a line such as unknownCode makes the apply ask.
    for (const auto& line : lines)
        if (line.kind && *line.kind != CreditChange::Kind::write && *line.kind != CreditChange::Kind::same)
            return false;
    return missing.isEmpty();
}

}  // namespace

// Takes the lines of the cached plans if they still fit. Otherwise it plans the rows here, on the
// calling thread, and does not keep the result, so a large list is better planned with planApply
// first.
std::vector<ConfirmLine> CreditModel::confirmLines(const CreditResolved& resolved) const {
    if (const ApplyPlans* plans = freshPlans(resolved)) return plans->lines;
    std::vector<ConfirmLine> lines;
    ApplyLineIndex at;
    for (const auto& row : rowsToApply())
        if (const auto plan = planRow(row, resolved)) addApplyPlanLines(lines, at, *plan);
    sortApplyLines(lines);
    return lines;
}

// First counts the photos written to a sidecar, second all other written ones. Photos with an
// empty patch are left out, as in makePlans, so that both ways give the same numbers.
std::pair<int, int> CreditModel::destinationCounts(const CreditResolved& resolved) const {
    if (const ApplyPlans* plans = freshPlans(resolved)) return plans->destinations;
    std::pair<int, int> counts;
    for (const auto& row : rowsToApply()) {
        const auto plan = planRow(row, resolved);
        if (!plan || plan->patch().isEmpty()) continue;
        if (row.target.caso() == CreditTarget::Case::sidecar) ++counts.first;
        else ++counts.second;
    }
    return counts;
}

// The immediate counterpart of askApply: it answers on return, but may have to plan the rows on
// the calling thread.
bool CreditModel::canApplyWithoutAsking(bool onlyGlobal) const {
    const CreditResolved resolved = resolvedFor(onlyGlobal);
    const JobKind kind = onlyGlobal ? JobKind(JobKind::general) : activeJobKind();
    return appliesWithoutAsking(confirmLines(resolved), missingAfterApply(resolved, kind));
}

CreditResolved CreditModel::resolvedFor(bool onlyGlobal) const {
    return onlyGlobal ? CreditResolved::resolve(library_.global) : activeResolved();
}

// The places belong to the key, so choosing other rows outdates the plans even when none of the
// counters moved.
CreditModel::PlanKey CreditModel::planKey() const {
    return {judgedRevision_, rowsRevision_, rowsEdits_, indicesToApply()};
}

// Returns null if anything differs. The pointer belongs to plans_ and must not be kept past the
// next planning.
const CreditModel::ApplyPlans* CreditModel::freshPlans(const CreditResolved& resolved) const {
    if (!plans_ || !(plans_->resolved == resolved) || !(plans_->key == planKey())) return nullptr;
    return plans_.get();
}

// Works from the rows and codes handed in, not from the model's current ones, so that planApply
// can run it on the worker with a snapshot.
std::shared_ptr<const CreditModel::ApplyPlans> CreditModel::makePlans(const Rows& rows, PlanKey key,
                                                                      CreditResolved resolved, JobKind kind,
                                                                      const PhotoCodes& codes) {
    auto made = std::make_shared<ApplyPlans>();
    made->key = std::move(key);
    made->resolved = std::move(resolved);
    made->kind = kind;
    ApplyLineIndex at;
    // The places are positions in these rows; key and rows must come from the same moment.
    for (const std::size_t place : made->key.places) {
        const PhotoRow& row = rows[place];
        ++made->rows;
        // A row with a read error is not also counted as signed: startApplyRun subtracts both
        // numbers and would otherwise take it off twice.
        if (row.readError) ++made->unreadable;
        else if (row.target.caso() == CreditTarget::Case::signed_) ++made->signed_;
        const auto plan = planWith(row, made->resolved, codes);
        if (!plan) continue;
        addApplyPlanLines(made->lines, at, *plan);
        if (kind != JobKind::general) countMissing(made->missing, row, *plan, kind);
        IPTCPatch patch = plan->patch();
        // A plan with an empty patch has already added its lines and missing fields, but gets no
        // destination and no write item.
        if (patch.isEmpty()) continue;
        if (row.target.caso() == CreditTarget::Case::sidecar) ++made->destinations.first;
        else ++made->destinations.second;
        made->items.push_back({row.url, std::move(patch), row.stored ? row.stored : row.current});
    }
    sortApplyLines(made->lines);
    return made;
}

// Calls back exactly once per finished planning, but either before returning (fresh plans or few
// rows) or later from the event loop. Callers must cope with both.
void CreditModel::planApply(bool onlyGlobal, std::function<void(const std::shared_ptr<const ApplyPlans>&)> then) {
    CreditResolved resolved = resolvedFor(onlyGlobal);
    if (freshPlans(resolved)) {
        then(plans_);
        return;
    }
    const JobKind kind = onlyGlobal ? JobKind(JobKind::general) : activeJobKind();
    PlanKey key = planKey();
    // The codes are copied here because the worker must not reach into the library while it can
    // change.
    const CreditProject* project = activeProject();
    PhotoCodes codes = project ? project->photoCodes : std::nullopt;
    if (key.places.size() <= plansHereUpTo) {
        plans_ = makePlans(*rows_, std::move(key), std::move(resolved), kind, codes);
        then(plans_);
        return;
    }
    if (filter_ != PhotoFilter::all && isJudging()) {
        // The filter picks the rows by their judgements: plans of stale ones would be dropped.
        whenJudged([this, onlyGlobal, then = std::move(then)]() mutable { planApply(onlyGlobal, std::move(then)); });
        return;
    }
    // The plans are made from a snapshot; rows read meanwhile are held as for a judging.
    ++judgesHolding_;
    // The snapshot is a shared pointer to the rows, so nothing is copied on the model's thread.
    judge_->post([this, rows = std::shared_ptr<const Rows>(rows_), key = std::move(key), resolved = std::move(resolved),
                  kind, codes = std::move(codes), onlyGlobal, then = std::move(then)]() mutable {
        auto made = makePlans(*rows, std::move(key), std::move(resolved), kind, codes);
        dropHere(std::move(rows));
        // The answer goes through the event loop, so plans_ is compared and replaced on the
        // model's own thread.
        QMetaObject::invokeMethod(
            this,
            [this, made = std::move(made), onlyGlobal, then = std::move(then)]() mutable {
                // Inputs changed while it planned: the plans are made again from them.
                if (!(made->resolved == resolvedFor(onlyGlobal)) || !(made->key == planKey())) {
                    planApply(onlyGlobal, std::move(then));
                    return;
                }
                // Stored before the callback, so that confirmLines called from it already finds
                // these plans.
                plans_ = std::move(made);
                then(plans_);
            },
            Qt::QueuedConnection);
        // Queued after the answer and therefore delivered after it. If the answer had to post a
        // new planning, the counter goes from 1 to 2 and back to 1, and the rows stay held in
        // between.
        QMetaObject::invokeMethod(
            this, [this] { judgeLetGo(); }, Qt::QueuedConnection);
    });
}

// Leaves its plans cached, so an apply that follows with unchanged inputs starts without planning
// again.
void CreditModel::askApply(bool onlyGlobal, std::function<void(bool withoutAsking)> answer) {
    planApply(onlyGlobal, [answer = std::move(answer)](const std::shared_ptr<const ApplyPlans>& plans) {
        answer(appliesWithoutAsking(plans->lines, plans->missing));
    });
}

// The future finishes when the photos have been read again, not when the last one is written. A
// request during another apply or a bib reading gets a finished future and writes nothing.
QFuture<void> CreditModel::apply(bool onlyGlobal) {
    if (isApplying_ || isReadingBibs_) return QtFuture::makeReadyFuture();
    if (isReading_) {
        runPendingOpen();
        return QtFuture::makeReadyFuture();
    }
    if (filter_ != PhotoFilter::all && isJudging()) {
        // The filter picks the rows by their judgements: stale ones would write the wrong photos.
        auto waiting = std::make_shared<QPromise<void>>();
        // The caller needs a future now, while the real apply starts only after the judging; this
        // promise is finished when that one ends.
        waiting->start();
        whenJudged([this, onlyGlobal, waiting] { apply(onlyGlobal).then(this, [waiting] { waiting->finish(); }); });
        return waiting->future();
    }
    auto run = std::make_shared<ApplyRun>();
    run->onlyGlobal = onlyGlobal;
    run->promise.start();
    QFuture<void> future = run->promise.future();
    planApply(onlyGlobal, [this, run](const std::shared_ptr<const ApplyPlans>& plans) { startApplyRun(run, *plans); });
    // If the plans were at hand, startApplyRun has already run and may even have ended the run.
    // Marking it as running here would then leave the model busy for good.
    if (!run->planned) {
        // Planned on the worker: the apply counts as running from now, so that Stop and a second
        // request behave as during the writes.
        setIsApplying(true);
        setProgress({0, 0});
        stopSignal_->set(false);
    }
    return future;
}

// Takes over the plans, deals with the cases where nothing is to be written, and opens the journal
// before the first batch.
void CreditModel::startApplyRun(const std::shared_ptr<ApplyRun>& run, const ApplyPlans& plans) {
    run->planned = true;
    run->items = plans.items;
    run->outcome.unreadable = plans.unreadable;
    run->outcome.signed_ = plans.signed_;
    const int total = static_cast<int>(run->items.size());
    // Whatever is neither written, unreadable nor signed: 50 rows with 30 items, 2 unreadable and
    // 3 signed leave 15. Rows for which no plan could be made are among them.
    run->outcome.unchanged = plans.rows - total - run->outcome.unreadable - run->outcome.signed_;
    // The signal counts only if the run was already marked as running; otherwise it is no request
    // against this run.
    const bool stopped = isApplying_ && stopSignal_->value();
    if (total == 0 || stopped) {
        // A Stop before the plans came writes nothing.
        if (stopped) run->outcome.stopped = total;
        setLastOutcome(run->outcome);
        if (isApplying_) finishBusy();
        runPendingOpen();
        run->promise.finish();
        return;
    }

    setIsApplying(true);
    setProgress({0, total});
    stopSignal_->set(false);
    try {
        // Created before any photo is touched, because each batch writes with it; without a
        // journal the run ends here.
        run->journal = CreditJournal::create(journalFolder_, std::chrono::system_clock::now());
    } catch (const std::exception& error) {
        setErrorMessage(userText(QT_TRANSLATE_NOOP("CreditModel",
                                                   "The log of changes could not be created, nothing was written: %1"))
                            .arg(QString::fromStdString(writeFailureText(error)))
                            .toStdString());
        finishBusy();
        runPendingOpen();
        run->promise.finish();
        return;
    }
    startBatch(run);
}

// Sends the next slice or ends the run. With 40 items the starts are 0, 16 and 32, the last slice
// holds 8, and the fourth call finds 48 past the end and closes.
void CreditModel::startBatch(const std::shared_ptr<ApplyRun>& run) {
    const std::size_t start = run->batches * kBatch;
    if (stopSignal_->value() || start >= run->items.size()) {
        closeApply(run, true);
        return;
    }
    const std::size_t end = std::min(run->items.size(), start + kBatch);
    std::vector<WriteItem> batch(run->items.begin() + static_cast<std::ptrdiff_t>(start),
                                 run->items.begin() + static_cast<std::ptrdiff_t>(end));
    // The job gets its own copies of the batch and the hooks and shares the journal and stop
    // signal. The next batch is started from batchDone, so two batches of a run do not overlap.
    applyPool_.start([this, run, start, batch = std::move(batch), stop = stopSignal_, journal = run->journal,
                      writer = photoWriter, before = beforeEachPhoto] {
        auto results = writeBatch(batch, *stop, *journal, writer, before);
        QMetaObject::invokeMethod(
            this,
            [this, run, start, results = std::move(results)]() mutable { batchDone(run, start, std::move(results)); },
            Qt::QueuedConnection);
    });
}

// Books the results on the model's thread and decides whether to go on.
void CreditModel::batchDone(const std::shared_ptr<ApplyRun>& run, std::size_t start, std::vector<WriteResult> results) {
    bool anyError = false;
    for (const auto& result : results) {
        if (result.error) {
            anyError = true;
            run->outcome.failed.push_back(failureLine(result.url, result.error));
        } else if (result.entry) {
            ++run->outcome.written;
            if (!result.entry->notes.empty()) ++run->outcome.notes;
        }
    }
    run->received += results.size();
    // Must come before startBatch, which would otherwise send the same photos again.
    ++run->batches;
    const int total = static_cast<int>(run->items.size());
    setProgress({progress_.done + static_cast<int>(results.size()), total});

    // After an error the folders of this batch are looked at: if not one exists, the disk is taken
    // as gone, and the rest is not tried photo by photo.
    if (anyError) {
        const std::size_t end = std::min(run->items.size(), start + kBatch);
        bool anyFolder = false;
        for (std::size_t i = start; i < end && !anyFolder; ++i) {
            // The form with an error code does not throw; a folder that cannot be queried counts
            // as missing.
            std::error_code error;
            anyFolder = fs::exists(run->items[i].url.parent_path(), error);
        }
        if (!anyFolder) {
            // Signed, because a short last batch makes it negative: 40 items give 24 after the
            // first batch and -8 after the third. With exactly 0, startBatch below closes the run.
            const long remaining = static_cast<long>(total) - static_cast<long>(kBatch * run->batches);
            if (remaining > 0) {
                run->outcome.failed.push_back(diskGoneText(static_cast<int>(remaining)).toStdString());
            }
            if (remaining != 0) {
                // The rest is already reported in the failure line, so it is not counted as
                // stopped too; the false keeps closeApply from doing so.
                run->outcome.stopped = 0;
                closeApply(run, false);
                return;
            }
        }
    }
    startBatch(run);
}

// Completes the outcome, then has the photos read again. The model stays busy until the rows are
// merged, so whoever waits for the future sees the new contents.
void CreditModel::closeApply(const std::shared_ptr<ApplyRun>& run, bool countStopped) {
    if (countStopped && stopSignal_->value())
        run->outcome.stopped = static_cast<int>(run->items.size() - run->received);
    if (!run->onlyGlobal && activeProjectID_) {
        const std::string id = *activeProjectID_;
        // The file keeps whole seconds: a finer date would make the library read back differ
        // from the one saved, and the change be announced twice.
        const Instant now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        updateLibrary([&](CreditLibrary& library) {
            updateProject(library, id, [&](CreditProject& project) { project.lastApplied = now; });
        });
    }
    // A run that wrote a photo has a journal; reading back one of a thousand entries would hold
    // the event loop for tens of milliseconds, so only a run that wrote nothing looks for the
    // entries its failed writes left.
    bool journalled = run->outcome.written > 0;
    if (!journalled) {
        try {
            journalled = !run->journal->entries().empty();
        } catch (...) {
            // An unreadable journal only means it is not named.
        }
    }
    if (journalled) run->outcome.journal = run->journal->url();
    setLastOutcome(run->outcome);

    // Places are looked up anew by path, since the list may have changed since the planning;
    // photos no longer in it are skipped.
    std::vector<std::size_t> again;
    for (const auto& item : run->items)
        if (const auto at = placeOf(item.url)) again.push_back(*at);
    std::sort(again.begin(), again.end());
    readAgain(std::move(again), [this, run] {
        finishBusy();
        runPendingOpen();
        run->promise.finish();
    });
}

// No places means all rows, an empty list means none.
void CreditModel::readAgain(std::optional<std::vector<std::size_t>> places, std::function<void()> done) {
    // The worker takes its copies of the rows from a snapshot and answers in chunks, so that
    // neither the copy nor the merge of a large folder holds the event loop.
    applyPool_.start([this, rows = std::shared_ptr<const Rows>(rows_), places = std::move(places),
                      done = std::move(done)]() mutable {
        Rows toRead;
        if (places) {
            toRead.reserve(places->size());
            for (const std::size_t at : *places) toRead.push_back((*rows)[at]);
        } else {
            toRead = *rows;
        }
        dropHere(std::move(rows));
        // The extra condition lets an empty list pass once: its empty chunk carries the callback,
        // without which the run would not end.
        for (std::size_t start = 0; start < toRead.size() || start == 0; start += kAgainChunk) {
            const std::size_t end = std::min(toRead.size(), start + kAgainChunk);
            Rows read;
            read.reserve(end - start);
            for (std::size_t i = start; i < end; ++i) read.push_back(readPhoto(std::move(toRead[i]), std::nullopt));
            const bool last = end == toRead.size();
            // Chunks are merged in the order they were queued, and the callback travels with the
            // last one, so it runs after all the others are in.
            QMetaObject::invokeMethod(
                this,
                [this, read = std::move(read), then = last ? std::move(done) : std::function<void()>{}]() mutable {
                    mergeRead(read);
                    if (then) afterReadsMerged(std::move(then));
                },
                Qt::QueuedConnection);
            if (last) break;
        }
    });
}

// Clears the signal as well, so that an old Stop does not carry over into the next run.
void CreditModel::finishBusy() {
    setIsApplying(false);
    setIsStopping(false);
    stopSignal_->set(false);
}

// Only raises the signal; it is looked at when the plans arrive and before each batch, and is
// handed to writeBatch. The stopping state lasts until finishBusy.
void CreditModel::stop() {
    if (!isApplying_ || isStopping_) return;
    setIsStopping(true);
    stopSignal_->set(true);
}

// Finishes at the end of the apply or at the deadline, whichever comes first, so the caller must
// still check which it was. It looks every 100 ms: a limit of 250 ms is noticed at about 300.
QFuture<void> CreditModel::waitWhileApplying(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    if (!isApplying_) return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, [this, timer, promise, deadline] {
        if (isApplying_ && std::chrono::steady_clock::now() < deadline) return;
        timer->stop();
        timer->deleteLater();
        promise->finish();
    });
    timer->start();
    return promise->future();
}

}  // namespace varnelt::workspace
