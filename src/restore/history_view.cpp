/*
 * Lists past applies as rows with a Restore button, reads them from the journal folder in the
 * background and reports how a restore went. Showing the view or finishing a restore calls
 * reload(), which reads on a one-thread pool and passes the jobs to rebuildList(). A generation
 * counter tells a current result from an outdated one. The buttons follow the model's applying
 * state, through its signal and again after each rebuild. The worker gets just the promise and a
 * copy of the folder, so the widgets, jobs_ and buttons_ stay with the interface thread.
 */
#include "restore/history_view.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app_services/app_language.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {
namespace {

// A counted text, in the form its number asks for ("1 photo restored.").
QString text(const char* english, qlonglong count) {
    // The count picks the plural form and replaces %n. It is narrowed to int because translate()
    // takes no wider number.
    return QCoreApplication::translate("HistoryView", english, nullptr, static_cast<int>(count));
}

kit::Etichetta* greyLabel(const QString& value, QWidget* parent,
                          const QFont& font = Misure::font(Misure::Stile::corpo)) {
    auto* label = new kit::Etichetta(value, font, Tavolozza::grigio(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

HistoryView::HistoryView(workspace::CreditModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("HistoryView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto* intro = greyLabel(
        tr("Every application can be undone. Photos changed afterwards by someone else stay as they are."), this);
    intro->setObjectName(QStringLiteral("HistoryView.intro"));
    layout->addWidget(intro);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("HistoryView.list"));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(list_, 1);

    empty_ = greyLabel(tr("Nothing to restore yet."), this);
    empty_->setObjectName(QStringLiteral("HistoryView.empty"));
    layout->addWidget(empty_);

    resultLabel_ = new QLabel(this);
    resultLabel_->setObjectName(QStringLiteral("HistoryView.result"));
    resultLabel_->setTextFormat(Qt::PlainText);
    resultLabel_->setWordWrap(true);
    resultLabel_->hide();
    layout->addWidget(resultLabel_);

    // With one thread, reloads asked for in quick succession read the folder one after another,
    // not side by side.
    pool_.setMaxThreadCount(1);
    connect(&model_, &workspace::CreditModel::isApplyingChanged, this, &HistoryView::updateButtons);
    rebuildList();
}

void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Un-minimising is no new showing: the message stays.
    if (event->spontaneous()) return;
    // A fresh showing starts without the old message; reload() itself leaves the label alone, so
    // that a restore's message outlives the reload that follows it.
    result_.reset();
    resultLabel_->hide();
    reload();
}

void HistoryView::reload() {
    // Each call takes its own number. If a second reload starts while the first still reads, the
    // counter is 2 when result 1 arrives, so that result is dropped and loading_ stays true until
    // result 2 is in.
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    empty_->hide();
    // QPromise can be moved but not copied; the shared pointer keeps the worker's lambda copyable.
    auto promise = std::make_shared<QPromise<std::vector<workspace::Job>>>();
    promise->start();
    // Passing this as context runs the continuation on the view's thread, where widgets may be
    // touched, and drops it if the view is destroyed first.
    promise->future().then(this, [this, generation](const std::vector<workspace::Job>& found) {
        if (generation != generation_) return;
        loading_ = false;
        jobs_ = found;
        rebuildList();
    });
    // The folder is fetched here, before the worker starts, so the worker does not reach into
    // model_ from another thread.
    pool_.start([promise, folder = model_.journalFolder()] {
        promise->addResult(workspace::CreditModel::jobs(folder));
        promise->finish();
    });
}

void HistoryView::rebuildList() {
    list_->clear();
    // These are plain pointers to buttons inside the rows, so they must go together with the rows;
    // otherwise updateButtons() could reach a deleted button.
    buttons_.clear();
    // Month names in the language the window speaks, not the system's.
    const QLocale locale = AppLanguage::locale();
    for (const workspace::Job& job : jobs_) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("HistoryView.row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 8, 6);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(job.date.time_since_epoch()).count();
        auto* date = new QLabel(dateText(QDateTime::fromMSecsSinceEpoch(millis), locale), row);
        date->setObjectName(QStringLiteral("HistoryView.date"));
        date->setTextFormat(Qt::PlainText);
        auto* count = greyLabel(countText(job.count), row, Misure::font(Misure::Stile::didascalia));
        count->setObjectName(QStringLiteral("HistoryView.count"));
        words->addWidget(date);
        words->addWidget(count);
        line->addLayout(words, 1);
        auto* button = new QPushButton(tr("Restore"), row);
        button->setObjectName(QStringLiteral("HistoryView.restore"));
        // job refers into jobs_, which the next reload replaces, so the click handler keeps its
        // own copy of the path.
        const std::filesystem::path url = job.url;
        connect(button, &QPushButton::clicked, this, [this, url] { restore(url); });
        line->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
        auto* item = new QListWidgetItem(list_);
        // The hint is taken once the row's layout is filled. The item has no text of its own to
        // give it a fitting height.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    empty_->setVisible(jobs_.empty() && !loading_);
    // New buttons start enabled, so a list rebuilt during an apply has to be locked here; the
    // signal has already fired.
    updateButtons();
}

void HistoryView::updateButtons() {
    const bool busy = model_.isApplying();
    for (QPushButton* button : buttons_) button->setEnabled(!busy);
}

void HistoryView::restore(const std::filesystem::path& journal) {
    QPointer<HistoryView> self(this);
    model_.restore(journal).then(this, [self](const workspace::UndoOutcome& outcome) {
        if (!self) return;
        self->result_ = message(outcome);
        self->resultLabel_->setText(*self->result_);
        self->resultLabel_->show();
        // A journal restored completely was set aside and leaves the list.
        self->reload();
    });
}

QString HistoryView::message(const workspace::UndoOutcome& outcome) {
    // The restored count is given even when it is zero, the other two parts just when they are
    // above zero: 0 restored and 3 failed gives "0 photos restored. 3 could not be restored."
    QString message = text(QT_TRANSLATE_N_NOOP("HistoryView", "%n photos restored."), outcome.restored);
    if (outcome.changedSince > 0)
        message += u' ' + text(QT_TRANSLATE_N_NOOP("HistoryView", "%n changed afterwards, left as they are."),
                               outcome.changedSince);
    if (!outcome.failed.empty())
        message += u' ' + text(QT_TRANSLATE_N_NOOP("HistoryView", "%n could not be restored."),
                               qlonglong(outcome.failed.size()));
    return message;
}

QString HistoryView::countText(int photos) { return tr("%n photos", nullptr, photos); }

QString HistoryView::dateText(const QDateTime& date, const QLocale& locale) {
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    // An AM/PM marker in the format contains an "a" in either case: "h:mm AP" selects the
    // twelve-hour form, "HH:mm" the other.
    const bool twelveHours = shortTime.contains(u'a', Qt::CaseInsensitive);
    // The locale's own order of day and month, with the month abbreviated.
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // Only the relative position counts. "M/d/yy" has the month at 0 and the day at 2, giving "MMM
    // d, yyyy"; "dd/MM/yyyy" has them at 3 and 0, giving "d MMM yyyy".
    const qsizetype day = shortDate.indexOf(u'd');
    const qsizetype month = shortDate.indexOf(u'M');
    const QString datePart =
        (month >= 0 && day >= 0 && month < day) ? QStringLiteral("MMM d, yyyy") : QStringLiteral("d MMM yyyy");
    const QString timePart = twelveHours ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm");
    return locale.toString(date, datePart + u' ' + timePart);
}

}  // namespace varnelt
