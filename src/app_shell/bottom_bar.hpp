#pragma once
// The bar under the photo list. For now it holds Apply, the outcome of the last apply and Undo;
// the progress, Stop and the full outcome texts come with the photo list.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "workspace/credit_model.hpp"
#include "workspace/window_state.hpp"

namespace varnelt {

class BottomBar final : public QWidget {
    Q_OBJECT
public:
    BottomBar(workspace::CreditModel& model, workspace::WindowState& state, QWidget* parent = nullptr);

    // "Written to %1 photos, all read back." for an apply that wrote and lost nothing; else empty.
    static QString outcomeText(const workspace::OptionalOutcome& outcome);

private:
    void refresh();

    workspace::CreditModel& model_;
    QPushButton* apply_;
    QLabel* outcome_;
    QPushButton* undo_;
};

}  // namespace varnelt
