#pragma once
// The Restore window's content: every apply still in the journal folder, newest first, each with
// a Restore button, and the one-line result of the last restore done here.
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "workspace/credit_model.hpp"
#include "workspace/worker_pool.hpp"

class QLabel;
class QListWidget;
class QPushButton;

namespace varnelt {

class HistoryView final : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(workspace::CreditModel& model, QWidget* parent = nullptr);

    const std::vector<workspace::Job>& jobs() const { return jobs_; }
    const std::optional<QString>& result() const { return result_; }
    // Reads the journals again, as each showing of the window does, on a worker: every journal
    // is read whole. The list follows when they are read; a later reload wins.
    void reload();
    bool isLoading() const { return loading_; }
    // Restores one job; the list and the message follow when it is done.
    void restore(const std::filesystem::path& journal);

    // "10 photos restored. 2 changed afterwards, left as they are. 1 could not be restored."
    static QString message(const workspace::UndoOutcome& outcome);
    // The photos of one job under its date: "1 photo", "12 photos".
    static QString countText(int photos);
    // Day, short month, year, hour (with AM/PM where the locale uses it) and minute.
    static QString dateText(const QDateTime& date, const QLocale& locale = QLocale::system());

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildList();
    void updateButtons();

    workspace::CreditModel& model_;
    std::vector<workspace::Job> jobs_;
    std::optional<QString> result_;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    std::vector<QPushButton*> buttons_;
    bool loading_ = false;
    std::uint64_t generation_ = 0;
    workspace::WorkerPool pool_;
};

}  // namespace varnelt
