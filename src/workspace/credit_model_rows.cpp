// The derived values of the photo list: plans, states, filters and counts. Each row's state and
// rights issues are kept until the rows, the library or the active project change.
#include <algorithm>

#include "credit/credit_planner.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt::workspace {

namespace {

bool writesInto(const PhotoRow& row) {
    const auto caso = row.target.caso();
    return caso == CreditTarget::Case::sidecar || caso == CreditTarget::Case::embedded;
}

bool isCheckable(const PhotoRow& row) {
    return row.current && !row.readError && (writesInto(row) || row.target.caso() == CreditTarget::Case::signed_);
}

}  // namespace

std::optional<PhotoPlan> CreditModel::planRow(const PhotoRow& row, const CreditResolved& resolved) const {
    if (!row.current || row.readError || !writesInto(row)) return std::nullopt;
    CreditPlanner::Photo facts = row.facts;
    facts.codes = codesForPhoto(row.url);
    return CreditPlanner::plan(resolved, *row.current, facts);
}

RowState CreditModel::rowState(const PhotoRow& row, const CreditResolved& resolved) const {
    if (row.readError) return RowState::unreadable(*row.readError);
    switch (row.target.caso()) {
    case CreditTarget::Case::twinOfRaw: return RowState::of(RowState::Case::twin);
    case CreditTarget::Case::signed_: return RowState::of(RowState::Case::signed_);
    case CreditTarget::Case::unsupported: return RowState::of(RowState::Case::unsupported);
    default: break;
    }
    if (!row.current) return RowState::of(RowState::Case::reading);
    const auto plan = planRow(row, resolved);
    int changes = 0;
    for (const auto& change : plan->changes)
        if (change.writes()) ++changes;
    if (!plan->addKeywords.empty()) ++changes;
    const int conflicts = static_cast<int>(plan->conflicts().size());
    if (changes == 0 && conflicts == 0) return RowState::of(RowState::Case::same);
    return RowState::changed(changes, conflicts);
}

const std::vector<RowState>& CreditModel::judgedStates(const CreditResolved& resolved) const {
    // The list, the bar and the menus each ask after every change: planning 10,000 rows once
    // instead of for each of them keeps the event loop answering.
    if (judgedStates_ && judgedStates_->revision == judgedRevision_ && judgedStates_->resolved == resolved)
        return judgedStates_->states;
    JudgedStates made{judgedRevision_, resolved, {}};
    made.states.reserve(rows_.size());
    for (const auto& row : rows_) made.states.push_back(rowState(row, resolved));
    judgedStates_ = std::move(made);
    return judgedStates_->states;
}

const std::vector<std::vector<RightsIssue>>& CreditModel::judgedIssues() const {
    if (judgedIssues_ && judgedIssues_->revision == judgedRevision_) return judgedIssues_->issues;
    JudgedIssues made{judgedRevision_, {}};
    made.issues.reserve(rows_.size());
    const auto authors = knownAuthors();
    const JobKind kind = activeJobKind();
    for (const auto& row : rows_)
        made.issues.push_back(isCheckable(row) ? rightsIssues(row, authors, kind) : std::vector<RightsIssue>{});
    judgedIssues_ = std::move(made);
    return judgedIssues_->issues;
}

void CreditModel::rejudgeRows(const std::vector<std::size_t>& places) {
    const bool states = judgedStates_ && judgedStates_->revision == judgedRevision_;
    const bool issues = judgedIssues_ && judgedIssues_->revision == judgedRevision_;
    if (!states) judgedStates_.reset();
    if (!issues) judgedIssues_.reset();
    if (!states && !issues) return;
    const auto authors = issues ? knownAuthors() : std::vector<std::string>{};
    const JobKind kind = activeJobKind();
    for (const std::size_t at : places) {
        const PhotoRow& row = rows_[at];
        if (states) judgedStates_->states[at] = rowState(row, judgedStates_->resolved);
        if (issues)
            judgedIssues_->issues[at] =
                isCheckable(row) ? rightsIssues(row, authors, kind) : std::vector<RightsIssue>{};
    }
}

std::vector<std::size_t> CreditModel::filteredIndices(const CreditResolved& resolved) const {
    std::vector<std::size_t> kept;
    kept.reserve(rows_.size());
    if (filter_ == PhotoFilter::all) {
        for (std::size_t i = 0; i < rows_.size(); ++i) kept.push_back(i);
    } else if (filter_ == PhotoFilter::toFix) {
        const auto& issues = judgedIssues();
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (!issues[i].empty()) kept.push_back(i);
    } else {
        const auto& states = judgedStates(resolved);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const RowState& state = states[i];
            if (state.caso == RowState::Case::changes &&
                (filter_ == PhotoFilter::changing ? state.changes > 0 : state.conflicts > 0))
                kept.push_back(i);
        }
    }
    return kept;
}

std::vector<std::size_t> CreditModel::indicesToApply() const {
    std::vector<std::size_t> list = filteredIndices(activeResolved());
    if (!selection_.empty()) std::erase_if(list, [&](std::size_t i) { return !selection_.contains(rows_[i].url); });
    return list;
}

Rows CreditModel::filteredRows(const CreditResolved& resolved) const {
    if (filter_ == PhotoFilter::all) return rows_;
    Rows shown;
    for (const std::size_t i : filteredIndices(resolved)) shown.push_back(rows_[i]);
    return shown;
}

Rows CreditModel::rowsToApply() const {
    if (filter_ == PhotoFilter::all && selection_.empty()) return rows_;
    Rows list;
    for (const std::size_t i : indicesToApply()) list.push_back(rows_[i]);
    return list;
}

int CreditModel::hiddenByFilter() const {
    if (filter_ == PhotoFilter::all) return 0;
    const auto base = selection_.empty() ? rows_.size() : selectedRows().size();
    return static_cast<int>(base) - static_cast<int>(indicesToApply().size());
}

StateCounts CreditModel::stateCounts(const CreditResolved& resolved) const {
    StateCounts counts;
    // Taken before the states: the filter judges with the active template, which may differ.
    const std::vector<std::size_t> indices = indicesToApply();
    const auto& states = judgedStates(resolved);
    for (const std::size_t i : indices) {
        ++counts.total;
        const RowState& state = states[i];
        switch (state.caso) {
        case RowState::Case::reading: break;
        case RowState::Case::unreadable:
        case RowState::Case::twin:
        case RowState::Case::unsupported: ++counts.skipped; break;
        case RowState::Case::signed_: ++counts.signed_; break;
        case RowState::Case::same: ++counts.unchanged; break;
        case RowState::Case::changes:
            if (state.changes > 0) ++counts.changing;
            else ++counts.unchanged;
            if (state.conflicts > 0) ++counts.conflicts;
            break;
        }
    }
    return counts;
}

MissingCount CreditModel::missingAfterApply(const CreditResolved& resolved, JobKind kind) const {
    MissingCount count;
    if (kind == JobKind::general) return count;
    for (const auto& row : rowsToApply()) {
        if (!row.current || row.readError || !writesInto(row)) continue;
        const auto plan = planRow(row, resolved);
        IPTCFields after = *row.current;
        for (const auto& change : plan->changes) {
            if (change.kind == CreditChange::Kind::write || change.kind == CreditChange::Kind::replace)
                after.setValue(change.field, change.newValue);
            else if (change.kind == CreditChange::Kind::clear) after.setValue(change.field, {});
        }
        after.keywords.insert(after.keywords.end(), plan->addKeywords.begin(), plan->addKeywords.end());
        const auto missing = RightsCheck::missing(after, row.shotYear(), kind);
        for (const auto field : missing.fields) ++count.fields[field];
        if (missing.keywords) ++count.keywords;
        if (missing.shotDate) ++count.shotDate;
    }
    return count;
}

std::vector<RightsIssue> CreditModel::rightsIssues(const PhotoRow& row, const std::vector<std::string>& authors,
                                                   JobKind kind) const {
    return RightsCheck::check(*row.current, row.shotYear(), authors, kind);
}

std::map<RightsIssue, int> CreditModel::rightsIssueCounts() const {
    std::map<RightsIssue, int> counts;
    for (const auto& issues : judgedIssues())
        for (const auto issue : issues) ++counts[issue];
    return counts;
}

int CreditModel::toFixCount() const {
    const auto& issues = judgedIssues();
    int count = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!issues[i].empty() && writesInto(rows_[i])) ++count;
    return count;
}

std::vector<std::string> CreditModel::knownAuthors() const {
    std::vector<std::optional<std::string>> names;
    names.push_back(library_.global.layer.rule(IPTCField::creator).value);
    const CreditProject* project = activeProject();
    names.push_back(project ? project->overrides.rule(IPTCField::creator).value : std::nullopt);
    for (const auto& photographer : library_.global.photographers) names.push_back(photographer.name);
    std::vector<std::string> authors;
    for (auto& name : names)
        if (name && name->find('{') == std::string::npos) authors.push_back(std::move(*name));
    return authors;
}

JobKind CreditModel::activeJobKind() const {
    const CreditProject* project = activeProject();
    return project ? project->effectiveKind() : JobKind(JobKind::general);
}

std::vector<std::pair<std::string, int>> CreditModel::bodiesInPhotos() const {
    std::vector<std::pair<std::string, int>> counts;
    std::map<std::string, std::size_t> at;
    for (const auto& row : rows_) {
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
