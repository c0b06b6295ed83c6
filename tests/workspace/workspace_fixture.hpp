/*
 * Builds credit models on files of the test's own and checks their answers against a second, plain
 * calculation. WorkspaceTest redirects the environment and the standard notifications in its
 * constructor, so models have to be made after it, through makeModel, and those of one test share
 * a library file and a journal folder. What the model's workers finish arrives through the Qt
 * event loop, so the waiting helpers keep it running until a condition holds or time is up. The
 * row helpers need no files, while jq reads what was really saved.
 */
#pragma once
// A model in a temporary world: home, XDG folders, photo locks and notifications all private to
// the test.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <string>

#include "platform/family_notifications.hpp"
#include "support/test_support.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt::test {

// A row as if read from /shoot/<name>, with the values given as current and stored.
inline workspace::PhotoRow readRow(const std::string& name, IPTCValues values = {},
                                   CreditTarget target = CreditTarget::embedded()) {
    // The row counts as read even when no values are given: current is then present but empty,
    // which the checks below treat differently from a missing one.
    workspace::PhotoRow row;
    row.url = "/shoot/" + name;
    row.target = std::move(target);
    row.facts.fileName = name;
    row.current = IPTCFields(std::move(values));
    row.stored = row.current;
    return row;
}

// Without a mode the rule is stored with none, leaving the choice of how to write to whatever
// applies when it is resolved.
inline void rule(CreditLayer& layer, IPTCField field, std::string value, std::optional<WriteMode> mode = std::nullopt) {
    layer.setRule(FieldRule{std::move(value), mode}, field);
}

// Runs the event loop until the judgements made on the model's worker are in force; false after
// ten seconds.
inline bool waitJudged(workspace::CreditModel& model) {
    // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (model.isJudging()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The model's filters and counts, read from its judgements once they are in force, against every
// row judged afresh, for each filter, with and without a selection; the model's filter is put back.
inline void expectJudgedAfresh(workspace::CreditModel& model) {
    // A failed wait returns from this helper only; the calling test goes on after it.
    ASSERT_TRUE(waitJudged(model));
    using workspace::PhotoFilter;
    using workspace::RowState;
    // Taken once for all passes: neither the filter nor the selection may change what a row is
    // judged against.
    const CreditResolved resolved = model.activeResolved();
    const auto authors = model.knownAuthors();
    const JobKind kind = model.activeJobKind();
    const PhotoFilter kept = model.filter();
    // A copy, because the loops below overwrite the model's selection.
    const workspace::Selection selection = model.selection();
    const auto urls = [](const workspace::Rows& rows) {
        std::vector<std::filesystem::path> out;
        for (const auto& row : rows) out.push_back(row.url);
        return out;
    };
    workspace::Selection some;
    // Every second row from the first: of five rows, those at 0, 2 and 4. A model without rows
    // gives an empty selection, the same as the first pass.
    for (std::size_t i = 0; i < model.rows().size(); i += 2) some.insert(model.rows()[i].url);
    std::map<RightsIssue, int> issueCounts;
    for (const auto& selected : {workspace::Selection{}, some}) {
        model.setSelection(selected);
        for (const PhotoFilter filter : workspace::allPhotoFilters()) {
            SCOPED_TRACE(static_cast<int>(filter));
            model.setFilter(filter);
            workspace::Rows shown, toApply;
            workspace::StateCounts counts;
            int toFix = 0;
            issueCounts.clear();
            // Issues and photos to fix are counted before the filter is applied, so they come out
            // the same for every filter and selection. The state counts cover only rows that are
            // both shown and selected.
            for (const auto& row : model.rows()) {
                const RowState state = model.rowState(row, resolved);
                const auto target = row.target.caso();
                const bool writes = target == CreditTarget::Case::sidecar || target == CreditTarget::Case::embedded;
                // A signed photo is checked although it is not written to. A row without values or
                // with a read error has nothing to check and gives no issues.
                const bool checkable =
                    row.current && !row.readError && (writes || target == CreditTarget::Case::signed_);
                const auto issues = checkable ? RightsCheck::check(*row.current, row.shotYear(), authors, kind)
                                              : std::vector<RightsIssue>{};
                for (const auto issue : issues) ++issueCounts[issue];
                // Counts photos, not issues: a writable photo with two issues adds two to
                // issueCounts and one here. A signed one adds its issues but nothing here.
                if (writes && !issues.empty()) ++toFix;
                bool keep = true;
                // Goes by the issues alone, so a signed photo with an issue is shown under this
                // filter though toFixCount leaves it out.
                if (filter == PhotoFilter::toFix) keep = !issues.empty();
                else if (filter != PhotoFilter::all)
                    keep = state.caso == RowState::Case::changes &&
                           (filter == PhotoFilter::changing ? state.changes > 0 : state.conflicts > 0);
                if (!keep) continue;
                shown.push_back(row);
                // An empty selection means every shown row; otherwise a shown row outside the
                // selection stays visible but is neither applied nor counted.
                if (!selected.empty() && !selected.contains(row.url)) continue;
                toApply.push_back(row);
                ++counts.total;
                switch (state.caso) {
                // Adds to the total only, so the other counts need not sum to it while photos are
                // being read.
                case RowState::Case::reading: break;
                case RowState::Case::unreadable:
                case RowState::Case::twin:
                case RowState::Case::unsupported: ++counts.skipped; break;
                case RowState::Case::signed_: ++counts.signed_; break;
                case RowState::Case::same: ++counts.unchanged; break;
                // These are counts of rows, not of fields: a row with two changes and one conflict
                // adds one to changing and one to conflicts. A row in this state with no changes
                // counts as unchanged.
                case RowState::Case::changes:
                    if (state.changes > 0) ++counts.changing;
                    else ++counts.unchanged;
                    if (state.conflicts > 0) ++counts.conflicts;
                    break;
                }
            }
            // Compares order as well as content. No events run after setFilter, so the model has
            // to answer from judgements it already holds.
            EXPECT_EQ(urls(model.filteredRows()), urls(shown));
            EXPECT_EQ(urls(model.rowsToApply()), urls(toApply));
            EXPECT_EQ(model.stateCounts(resolved), counts);
            EXPECT_EQ(model.rightsIssueCounts(), issueCounts);
            EXPECT_EQ(model.toFixCount(), toFix);
        }
    }
    // Reached even when comparisons above failed, since EXPECT does not return, so the caller gets
    // its own view back.
    model.setSelection(selection);
    model.setFilter(kept);
}

class WorkspaceTest : public ::testing::Test {
protected:
    WorkspaceTest() {
        for (const char* name : {"home", "data", "config", "locks", "photos"})
            std::filesystem::create_directories(dir / name);
        ::setenv("CFFIXED_USER_HOME", (dir / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("VARNELT_LOCK_DIR", (dir / "locks").c_str(), 1);
        // Replaces the process-wide notifications and keeps the earlier ones, which the destructor
        // puts back so the next test does not inherit these.
        previous = FamilyNotifications::replaceStandard(notifications);
    }
    ~WorkspaceTest() override { FamilyNotifications::replaceStandard(previous); }

    // Built anew on each call but with the same path and notifications, so a test can compare or
    // overwrite the very file its model uses.
    CreditLibraryFile libraryFile() const { return {dir / "Globale e progetti.json", true, notifications}; }
    std::unique_ptr<workspace::CreditModel> makeModel(UserDefaults& store) {
        return std::make_unique<workspace::CreditModel>(libraryFile(), store, dir / "journals");
    }

    // Runs the event loop until the condition holds; false once the time is up.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the clock, so one that already holds succeeds without
        // running any events.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    // Runs the event loop until the model says its opening has set the rows.
    static bool waitOpened(workspace::CreditModel& model, const std::function<void()>& opening) {
        bool opened = false;
        // Connected before the opening starts, so a signal sent during the call itself is not
        // missed.
        const auto connection = QObject::connect(&model, &workspace::CreditModel::opened, [&] { opened = true; });
        opening();
        const bool ok = waitUntil([&] { return opened; });
        // The handler writes to a local variable, so it has to be gone before this function
        // returns, also after a timeout.
        QObject::disconnect(connection);
        return ok;
    }
    static bool openAndWait(workspace::CreditModel& model, const workspace::Paths& urls) {
        return waitOpened(model, [&] { model.open(urls); });
    }
    // jq's compact answer for the file, the library file by default.
    std::string jq(const std::string& filter, const std::filesystem::path& file = {}) const {
        // Single quotes protect the spaces in the library's file name from the shell; neither the
        // filter nor the path may contain a single quote.
        return run("jq -c '" + filter + "' '" + (file.empty() ? libraryFile().url : file).string() + "'");
    }
    static void drainEvents() {
        // Several short rounds, so that events posted while handling others get a turn too. It
        // waits for no condition and reports nothing.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Declared first and so destroyed last: the folder outlives the other members.
    TempDir dir;
    std::shared_ptr<FamilyNotifications> notifications = std::make_shared<InProcessNotifications>();
    std::shared_ptr<FamilyNotifications> previous;
    MemoryUserDefaults memory;
};

}  // namespace varnelt::test
