#pragma once
// The bar under the photo list. On the left it tells what the workspace is doing or has just
// done (apply progress with Stop, bib reading, the outcome with Undo, a message, or what an
// apply would do now); on the right the apply buttons. It keeps no state: everything is read
// from the model and recomputed once per event-loop turn after the model changed.
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <map>
#include <optional>
#include <string_view>

#include "credit/rights_check.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/window_state.hpp"

namespace varnelt {

class GraphiteProminentButton;
class OutcomeText;

class BottomBar final : public QWidget {
    Q_OBJECT
public:
    // What the left part shows, first condition first.
    enum class Status : std::uint8_t {
        applying,
        readingBibs,
        bibMessage,
        outcome,
        undoMessage,
        startHint,
        summary,
        none
    };

    struct Input {
        bool isApplying = false;
        bool isReadingBibs = false;
        bool hasBibMessage = false;
        bool hasOutcome = false;
        bool hasUndoMessage = false;
        std::optional<workspace::StateCounts> counts;
        bool hasAuthorOrCopyrightRule = false;
    };

    BottomBar(workspace::CreditModel& model, workspace::WindowState& state, QWidget* parent = nullptr);

    static Status status(const Input& input);
    static QString summary(const workspace::StateCounts& counts, int toFix);
    static QString rightsSummary(const std::map<RightsIssue, int>& counts);
    static QString writingText(workspace::Progress progress, bool stopping);
    static QString bibText(workspace::Progress progress);
    // The bar's value for a pair: done of at least one.
    static double fraction(workspace::Progress progress);
    // Rows written in the file or a sidecar, read without error, with a rights issue.
    static int toFixCount(const workspace::CreditModel& model);

    // Recomputes now (tests); otherwise once per turn after a change.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshSoon();
    void requestApply(bool onlyGlobal);

    workspace::CreditModel& model_;
    workspace::WindowState& state_;
    QProgressBar* progress_;
    QLabel* symbol_;
    QLabel* text_;
    QPushButton* stop_;
    QPointer<OutcomeText> outcome_;
    QPushButton* undo_;
    QPushButton* applyGlobal_;
    GraphiteProminentButton* apply_;
    QTimer refreshTimer_;
};

}  // namespace varnelt
