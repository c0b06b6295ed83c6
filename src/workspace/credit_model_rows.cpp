// The derived values of the photo list: plans, states, filters and counts, and the judgements
// of every row made on the judge worker.
#include <QMetaObject>

#include <algorithm>
#include <atomic>

#include "credit/credit_planner.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt::workspace {

namespace {

// Judges the photo rows against the active template and answers what the list and the apply ask
// about them. rowInputsChanged raises judgedRevision_ and queues startJudging; the worker builds a
// Judgement from its own inputs and the shared rows, and judgingDone puts it in force only if its
// revision is still the latest. Filters and counts read it through usableJudgement, which checks
// that its places still match rows_. States for a template other than the active one are worked
// out on the spot, row by row.
bool writesInto(const PhotoRow& row) {
    const auto caso = row.target.caso();
    return caso == CreditTarget::Case::sidecar || caso == CreditTarget::Case::embedded;
}

// Wider than writesInto: signed photos are checked too, so they can have issues although nothing
// is written into them. issuesOf relies on this test before it dereferences row.current.
bool isCheckable(const PhotoRow& row) {
    return row.current && !row.readError && (writesInto(row) || row.target.caso() == CreditTarget::Case::signed_);
}

}  // namespace

// What the rows are judged with, taken by value so that a worker owns it.
struct CreditModel::JudgeInputs {
    CreditResolved resolved;
    std::vector<std::string> authors;
    JobKind kind;
    std::optional<std::map<std::string, std::vector<std::string>>> photoCodes;

    // No code map and a photo missing from the map both give an empty list. The key is the full
    // path as text.
    std::vector<std::string> codes(const Path& photo) const {
        if (!photoCodes) return {};
        const auto found = photoCodes->find(photo.string());
        return found == photoCodes->end() ? std::vector<std::string>{} : found->second;
    }
};

// states, issues and fixes run parallel to the rows, one element for each place. issueCounts and
// toFix are running totals over them, so issues must change through addIssues or setIssues, or the
// totals drift from the lists.
struct CreditModel::Judgement {
    std::uint64_t revision = 0;      // judgedRevision_ it was asked for
    std::uint64_t rowsRevision = 0;  // the placing of the rows it indexes
    JudgeInputs inputs;
    std::vector<RowState> states;
    std::vector<std::vector<RightsIssue>> issues;
    // Kept with the issues, so that the bar never walks every row for them.
    std::map<RightsIssue, int> issueCounts;
    std::vector<char> fixes;  // the row is written into and has an issue
    int toFix = 0;

    // The issues of the row last at a place, counted in.
    void addIssues(std::vector<RightsIssue> found, const PhotoRow& row) {
        issues.push_back(std::move(found));
        fixes.push_back(0);
        count(issues.size() - 1, row);
    }
    // Takes the old issues of the row out of the totals before counting the new ones in. If the
    // row had A and B and now has B, A drops by one and B goes down and up again. An issue that
    // reaches zero is erased, so the map lists just those some row has.
    void setIssues(std::size_t at, const PhotoRow& row, std::vector<RightsIssue> found) {
        for (const auto issue : issues[at])
            if (--issueCounts[issue] == 0) issueCounts.erase(issue);
        toFix -= fixes[at];
        issues[at] = std::move(found);
        count(at, row);
    }
    void count(std::size_t at, const PhotoRow& row) {
        for (const auto issue : issues[at]) ++issueCounts[issue];
        // Kept as 0 or 1 so that setIssues can subtract exactly what was added. A signed photo
        // with issues gives 0.
        fixes[at] = !issues[at].empty() && writesInto(row) ? 1 : 0;
        toFix += fixes[at];
    }
};

namespace {

// Gives nothing for a row that is unread, failed to read or is not written into. The codes go into
// a copy of the facts, so the row stays as it was and can be shared between threads.
std::optional<PhotoPlan> planOf(const PhotoRow& row, const CreditResolved& resolved, std::vector<std::string> codes) {
    if (!row.current || row.readError || !writesInto(row)) return std::nullopt;
    CreditPlanner::Photo facts = row.facts;
    facts.codes = std::move(codes);
    return CreditPlanner::plan(resolved, *row.current, facts);
}

// The order of the tests decides the state: a read error wins over the target, and twin, signed
// and unsupported photos get their state even before their fields are read. The codes come as a
// function so that they are looked up only for rows that reach a plan.
RowState stateOf(const PhotoRow& row, const CreditResolved& resolved,
                 const std::function<std::vector<std::string>()>& codes) {
    if (row.readError) return RowState::unreadable(*row.readError);
    switch (row.target.caso()) {
    case CreditTarget::Case::twinOfRaw: return RowState::of(RowState::Case::twin);
    case CreditTarget::Case::signed_: return RowState::of(RowState::Case::signed_);
    case CreditTarget::Case::unsupported: return RowState::of(RowState::Case::unsupported);
    default: break;
    }
    if (!row.current) return RowState::of(RowState::Case::reading);
    // Dereferenced below without a test, so the returns above must cover each case in which planOf
    // gives nothing. A new target case that writesInto refuses needs its own branch in the switch.
    const auto plan = planOf(row, resolved, codes());
    // All added keywords together count as one change: two written fields and five new keywords
    // make 3. A row with conflicts alone is not the same but changed, with 0 changes.
    int changes = 0;
    for (const auto& change : plan->changes)
        if (change.writes()) ++changes;
    if (!plan->addKeywords.empty()) ++changes;
    const int conflicts = static_cast<int>(plan->conflicts().size());
    if (changes == 0 && conflicts == 0) return RowState::of(RowState::Case::same);
    return RowState::changed(changes, conflicts);
}

std::vector<RightsIssue> issuesOf(const PhotoRow& row, const std::vector<std::string>& authors, JobKind kind) {
    return isCheckable(row) ? RightsCheck::check(*row.current, row.shotYear(), authors, kind)
                            : std::vector<RightsIssue>{};
}

}  // namespace

// Takes the codes from the model, where planWith takes them from the map it is given. The test
// repeats that of planOf to spare the lookup for rows without a plan.
std::optional<PhotoPlan> CreditModel::planRow(const PhotoRow& row, const CreditResolved& resolved) const {
    if (!row.current || row.readError || !writesInto(row)) return std::nullopt;
    return planOf(row, resolved, codesForPhoto(row.url));
}

// Reads no member of the model. Without a map, or without this photo in it, the plan is made with
// no codes.
std::optional<PhotoPlan> CreditModel::planWith(const PhotoRow& row, const CreditResolved& resolved,
                                               const PhotoCodes& codes) {
    if (!row.current || row.readError || !writesInto(row)) return std::nullopt;
    std::vector<std::string> found;
    if (codes)
        if (const auto at = codes->find(row.url.string()); at != codes->end()) found = at->second;
    return planOf(row, resolved, std::move(found));
}

RowState CreditModel::rowState(const PhotoRow& row, const CreditResolved& resolved) const {
    return stateOf(row, resolved, [&] { return codesForPhoto(row.url); });
}

CreditModel::JudgeInputs CreditModel::judgeInputs() const {
    const CreditProject* project = activeProject();
    return {activeResolved(), knownAuthors(), activeJobKind(), project ? project->photoCodes : std::nullopt};
}

// Several calls in one turn share one judging: three of them take the revision from 7 to 10 but
// queue startJudging once.
void CreditModel::rowInputsChanged() {
    ++judgedRevision_;
    // A judging on its way is given up at once; the next starts once this turn's changes are in.
    latestJudging_->store(judgedRevision_);
    if (judgingAsked_) return;
    judgingAsked_ = true;
    QMetaObject::invokeMethod(
        this, [this] { startJudging(); }, Qt::QueuedConnection);
}

// Puts a judgement without rows in force at the current revision, so isJudging turns false at
// once. rows_ must be empty here, since usableJudgement accepts the result and its readers index
// it by place.
void CreditModel::startEmptyJudged() {
    judgement_ = std::make_shared<Judgement>();
    judgement_->revision = judgedRevision_;
    judgement_->rowsRevision = rowsRevision_;
    judgement_->inputs = judgeInputs();
}

// True before the first judgement, and again from the moment the inputs change, even if no worker
// has started.
bool CreditModel::isJudging() const { return !judgement_ || judgement_->revision != judgedRevision_; }

void CreditModel::startJudging() {
    judgingAsked_ = false;
    // The queued call can come too late to be needed, as when startEmptyJudged has caught up with
    // the revision.
    if (!isJudging()) return;
    const std::uint64_t revision = judgedRevision_;
    ++judgesHolding_;
    // The worker shares the rows instead of copying them; editableRows sees the second owner and
    // copies before an edit. Inputs, revisions and the latest counter are captured too, so the
    // loop reads no member that the main thread may change.
    judge_->post([this, rows = std::shared_ptr<const Rows>(rows_), inputs = judgeInputs(), revision,
                  rowsRevision = rowsRevision_, latest = latestJudging_]() mutable {
        auto made = std::make_shared<Judgement>();
        made->revision = revision;
        made->rowsRevision = rowsRevision;
        made->states.reserve(rows->size());
        made->issues.reserve(rows->size());
        made->fixes.reserve(rows->size());
        // Runs once for each posted judging, given up or finished. The rows are queued for release
        // before judgeLetGo, so the worker's hold on them is gone when that runs.
        const auto letGo = [&] {
            dropHere(std::move(rows));
            QMetaObject::invokeMethod(
                this, [this] { judgeLetGo(); }, Qt::QueuedConnection);
        };
        for (const PhotoRow& row : *rows) {
            // Looks at places 0, 256, 512 and so on, so an outdated judging goes on for at most
            // 256 rows without an atomic read for each row.
            if (made->states.size() % 256 == 0 && latest->load() != revision) {
                letGo();
                return;
            }
            made->states.push_back(stateOf(row, inputs.resolved, [&] { return inputs.codes(row.url); }));
            made->addIssues(issuesOf(row, inputs.authors, inputs.kind), row);
        }
        // Moved only after the loop, which still needs them. They stay with the result so that
        // rejudgeRows can judge single rows by the same template.
        made->inputs = std::move(inputs);
        // Queued before letGo, so the result has been handled when judgeLetGo runs.
        QMetaObject::invokeMethod(
            this, [this, made = std::move(made)]() mutable { judgingDone(std::move(made)); }, Qt::QueuedConnection);
        letGo();
    });
}

void CreditModel::judgingDone(std::shared_ptr<Judgement> made) {
    // Rows read while it judged were held back and are merged after it, judged with its inputs.
    if (made->revision != judgedRevision_) return;
    judgement_ = std::move(made);
    Q_EMIT judged();
    // The list is emptied before the callbacks run, so one that calls whenJudged again adds to a
    // new list and not to the one being walked. A result dropped as outdated leaves them waiting
    // for the next.
    for (auto& then : std::exchange(afterJudged_, {})) then();
}

void CreditModel::whenJudged(std::function<void()> then) {
    if (!isJudging()) {
        then();
        return;
    }
    afterJudged_.push_back(std::move(then));
}

// Tests the placing of the rows but not judgedRevision_: while a new judging runs, the older
// states still serve the list as long as their places hold.
const CreditModel::Judgement* CreditModel::usableJudgement() const {
    if (!judgement_ || judgement_->rowsRevision != rowsRevision_) return nullptr;
    return judgement_.get();
}

// For rows whose content changed in place. Each place must be inside rows_.
void CreditModel::rejudgeRows(const std::vector<std::size_t>& places) {
    if (!judgement_ || judgement_->rowsRevision != rowsRevision_) return;
    // The judgements in force stay true to their own inputs; fresh ones on their way judge these
    // rows again with theirs.
    const JudgeInputs& inputs = judgement_->inputs;
    for (const std::size_t at : places) {
        const PhotoRow& row = (*rows_)[at];
        judgement_->states[at] = stateOf(row, inputs.resolved, [&] { return inputs.codes(row.url); });
        judgement_->setIssues(at, row, issuesOf(row, inputs.authors, inputs.kind));
    }
}

Rows& CreditModel::editableRows() {
    // Only the main thread copies or lets go the pointer (workers hand theirs back through
    // dropHere), so a count of one means no worker reads these rows.
    if (rows_.use_count() > 1) rows_ = std::make_shared<Rows>(*rows_);
    return *rows_;
}

// The empty function just carries the pointer; its release happens when the main thread disposes
// of the queued call.
void CreditModel::dropHere(std::shared_ptr<const Rows> rows) {
    QMetaObject::invokeMethod(
        this, [rows = std::move(rows)] {}, Qt::QueuedConnection);
}

namespace {

// Whether the filter lets the row at a place through; rows without judgements pass only "All".
bool keeps(PhotoFilter filter, const std::vector<RowState>* states, const std::vector<std::vector<RightsIssue>>* issues,
           std::size_t at) {
    if (filter == PhotoFilter::all) return true;
    if (!states) return false;
    // Goes by issues and not by fixes, so a signed photo with an issue passes although toFix
    // leaves it out.
    if (filter == PhotoFilter::toFix) return !(*issues)[at].empty();
    const RowState& state = (*states)[at];
    // The two filters overlap: a row with 2 changes and 1 conflict passes both, one with 0 changes
    // and 1 conflict only the second.
    return state.caso == RowState::Case::changes &&
           (filter == PhotoFilter::changing ? state.changes > 0 : state.conflicts > 0);
}

}  // namespace

std::vector<std::size_t> CreditModel::filteredIndices() const {
    const Judgement* judged = usableJudgement();
    const auto* states = judged ? &judged->states : nullptr;
    const auto* issues = judged ? &judged->issues : nullptr;
    std::vector<std::size_t> kept;
    if (filter_ == PhotoFilter::all) kept.reserve(rows_->size());
    for (std::size_t i = 0; i < rows_->size(); ++i)
        if (keeps(filter_, states, issues, i)) kept.push_back(i);
    return kept;
}

// A selection narrows the filter and does not replace it: with 2, 5 and 9 selected and a filter
// that passes 5 and 7, the result is 5.
std::vector<std::size_t> CreditModel::indicesToApply() const {
    if (selection_.empty()) return filteredIndices();
    const Judgement* judged = usableJudgement();
    const auto* states = judged ? &judged->states : nullptr;
    const auto* issues = judged ? &judged->issues : nullptr;
    std::vector<std::size_t> list = selectedPlaces();
    std::erase_if(list, [&](std::size_t i) { return !keeps(filter_, states, issues, i); });
    return list;
}

Rows CreditModel::filteredRows() const {
    if (filter_ == PhotoFilter::all) return *rows_;
    Rows shown;
    for (const std::size_t i : filteredIndices()) shown.push_back((*rows_)[i]);
    return shown;
}

Rows CreditModel::rowsToApply() const {
    if (filter_ == PhotoFilter::all && selection_.empty()) return *rows_;
    Rows list;
    for (const std::size_t i : indicesToApply()) list.push_back((*rows_)[i]);
    return list;
}

// The rows in question that the filter holds back: 10 selected with 4 passing give 6. Without a
// selection the base is the whole list.
int CreditModel::hiddenByFilter() const {
    if (filter_ == PhotoFilter::all) return 0;
    const auto base = selection_.empty() ? rows_->size() : selectedPlaces().size();
    return static_cast<int>(base) - static_cast<int>(indicesToApply().size());
}

StateCounts CreditModel::stateCounts(const CreditResolved& resolved) const {
    StateCounts counts;
    const std::vector<std::size_t> indices = indicesToApply();
    // Stored states hold for the active template alone. If they are not usable, its rows count as
    // reading and raise just the total; for another template each row is planned here.
    const bool active = resolved == activeResolved();
    const Judgement* judged = active ? usableJudgement() : nullptr;
    for (const std::size_t i : indices) {
        ++counts.total;
        const RowState state = judged   ? judged->states[i]
                               : active ? RowState::of(RowState::Case::reading)
                                        : rowState((*rows_)[i], resolved);
        switch (state.caso) {
        case RowState::Case::reading: break;
        case RowState::Case::unreadable:
        case RowState::Case::twin:
        case RowState::Case::unsupported: ++counts.skipped; break;
        case RowState::Case::signed_: ++counts.signed_; break;
        case RowState::Case::same: ++counts.unchanged; break;
        case RowState::Case::changes:
            // A row with conflicts alone counts as unchanged and also under conflicts, so
            // conflicts overlaps the other counts and must not be added to them.
            if (state.changes > 0) ++counts.changing;
            else ++counts.unchanged;
            if (state.conflicts > 0) ++counts.conflicts;
            break;
        }
    }
    return counts;
}

// Plays the plan on a copy of the fields and checks what would still be missing. The row must have
// been read; changes of other kinds leave their field as it is.
void CreditModel::countMissing(MissingCount& count, const PhotoRow& row, const PhotoPlan& plan, JobKind kind) {
    IPTCFields after = *row.current;
    for (const auto& change : plan.changes) {
        if (change.kind == CreditChange::Kind::write || change.kind == CreditChange::Kind::replace)
            after.setValue(change.field, change.newValue);
        else if (change.kind == CreditChange::Kind::clear) after.setValue(change.field, {});
    }
    after.keywords.insert(after.keywords.end(), plan.addKeywords.begin(), plan.addKeywords.end());
    const auto missing = RightsCheck::missing(after, row.shotYear(), kind);
    for (const auto field : missing.fields) ++count.fields[field];
    if (missing.keywords) ++count.keywords;
    if (missing.shotDate) ++count.shotDate;
}

MissingCount CreditModel::missingAfterApply(const CreditResolved& resolved, JobKind kind) const {
    MissingCount count;
    if (kind == JobKind::general) return count;
    // Plans already made are reused only if they were counted for the same kind, since what is
    // missing depends on it.
    if (const ApplyPlans* plans = freshPlans(resolved); plans && plans->kind == kind) return plans->missing;
    for (const auto& row : rowsToApply()) {
        // The same test as in planRow, so the plan dereferenced below is there.
        if (!row.current || row.readError || !writesInto(row)) continue;
        countMissing(count, row, *planRow(row, resolved), kind);
    }
    return count;
}

std::map<RightsIssue, int> CreditModel::rightsIssueCounts() const {
    const Judgement* judged = usableJudgement();
    return judged ? judged->issueCounts : std::map<RightsIssue, int>{};
}

int CreditModel::toFixCount() const {
    const Judgement* judged = usableJudgement();
    return judged ? judged->toFix : 0;
}

std::vector<std::string> CreditModel::knownAuthors() const {
    std::vector<std::optional<std::string>> names;
    names.push_back(library_.global.layer.rule(IPTCField::creator).value);
    const CreditProject* project = activeProject();
    names.push_back(project ? project->overrides.rule(IPTCField::creator).value : std::nullopt);
    for (const auto& photographer : library_.global.photographers) names.push_back(photographer.name);
    std::vector<std::string> authors;
    // A name with a brace is a template placeholder, such as {fotografo}, and not an author to
    // compare with.
    for (auto& name : names)
        if (name && name->find('{') == std::string::npos) authors.push_back(std::move(*name));
    return authors;
}

JobKind CreditModel::activeJobKind() const {
    const CreditProject* project = activeProject();
    return project ? project->effectiveKind() : JobKind(JobKind::general);
}

// Each photo counts under its body, else its serial, else its camera; one with none of them is
// skipped. Twins of a raw are left out so that a pair counts once.
std::vector<std::pair<std::string, int>> CreditModel::bodiesInPhotos() const {
    std::vector<std::pair<std::string, int>> counts;
    // Maps a key to its place in counts, which keeps the order of first sight. The stable sort
    // keeps it for ties: X 2, Y 5, Z 2 become Y, X, Z.
    std::map<std::string, std::size_t> at;
    for (const auto& row : *rows_) {
        if (row.target.caso() == CreditTarget::Case::twinOfRaw) continue;
        const auto& key = row.facts.body ? row.facts.body : row.facts.serial ? row.facts.serial : row.facts.camera;
        if (!key) continue;
        auto [found, inserted] = at.emplace(*key, counts.size());
        if (inserted) counts.emplace_back(*key, 1);
        else ++counts[found->second].second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return counts;
}

}  // namespace varnelt::workspace
