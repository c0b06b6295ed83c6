/*
 * Shows the crash reports that wait and those already sent, below an introduction and the consent
 * toggle. The view's one piece of list state is shown_, the id of the waiting report whose payload
 * is open; the rest is read afresh from the CrashReports model. The model's signals and setShown
 * lead to rebuild, which deletes the rows and makes new ones, so no pointer to a row may be kept
 * across it. Being shown makes the view ask the model to refresh.
 */
#include "crash_windows/crash_reports_view.hpp"

#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "crash_windows/crash_reports_toggle.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/kit_text.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

namespace {

using Misure::Stile;

// A label kept on one line, its text cut at the end with "…" when the row is too narrow.
class Riassunto final : public kit::Etichetta {
public:
    Riassunto(const QString& testo, QWidget* parent)
        : kit::Etichetta(testo, Misure::font(Stile::corpo), Tavolozza::grigio(), parent), intero_(testo) {
        setToolTip(plainTip(testo));
        // Ignored lets the row squeeze the label below its hint; with a normal policy a long
        // summary would widen the whole window.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, 0}; }
    // Measured on the full text, not the cut one on display, so cutting the text does not shrink
    // the width the label asks for.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(intero_), QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        kit::Etichetta::resizeEvent(event);
        // Cuts from intero_ each time, so the text grows back when the row widens.
        setText(fontMetrics().elidedText(intero_, Qt::ElideRight, width()));
    }

private:
    // The uncut text; the label's own text is overwritten at each resize.
    QString intero_;
};

// The payload's bytes, selectable, as tall as its wrapped lines up to a limit.
class Contenuto final : public QPlainTextEdit {
public:
    Contenuto(const QString& testo, QWidget* parent) : QPlainTextEdit(testo, parent) {
        setObjectName(QStringLiteral("payload"));
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Breaks inside long words too, so nothing runs past the right edge, and the line count in
        // fit relies on it.
        setWordWrapMode(QTextOption::WrapAnywhere);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(Misure::font(Stile::didascalia).pointSizeF());
        setFont(font);
        // Comes after the font and wrap mode are set, because the height is measured with that
        // font.
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        // fit sets the height, which causes another resize; reacting to width changes alone stops
        // that from going round in circles.
        if (event->oldSize().width() != event->size().width()) fit();
    }

private:
    void fit() {
        // Lines as the text wraps anywhere at this width, in a fixed-pitch font.
        const double width = std::max(1.0, viewport()->width() - 2 * document()->documentMargin());
        int lines = 0;
        for (const QString& line : toPlainText().split(QLatin1Char('\n')))
            lines += std::max(1, static_cast<int>(std::ceil(fontMetrics().horizontalAdvance(line) / width)));
        // Past the limit the rest scrolls.
        setVerticalScrollBarPolicy(lines > CrashReportsView::maxPayloadLines ? Qt::ScrollBarAlwaysOn
                                                                             : Qt::ScrollBarAlwaysOff);
        lines = std::clamp(lines, 1, CrashReportsView::maxPayloadLines);
        const QMargins margins = contentsMargins();
        // The descent leaves a little room under the last line: 3 lines at a spacing of 15 with a
        // descent of 3 make 48, before margins and frame are added.
        setFixedHeight(lines * fontMetrics().lineSpacing() + fontMetrics().descent() + margins.top() +
                       margins.bottom() + static_cast<int>(2 * document()->documentMargin()) + 2 * frameWidth());
    }
};

// Shared by waiting and sent rows. The time and version keep their natural width, and the summary
// takes the rest and is cut when that is too little.
QWidget* summaryLine(const std::string& crashedAt, const std::string& version, const std::string& build,
                     const std::string& summary, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    QFont digits = Misure::font(Stile::corpo);
    digits.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    auto* time = new kit::Etichetta(CrashReportsView::timeText(crashedAt), digits, Sistema::primario(), line);
    time->setObjectName(QStringLiteral("crashedAt"));
    auto* build_ = new kit::Etichetta(QString::fromStdString(version + " (" + build + ")"), Misure::font(Stile::corpo),
                                      Tavolozza::grigio(), line);
    build_->setObjectName(QStringLiteral("version"));
    // This one summary is recognised by its exact English text and translated; others are shown as
    // they come. If the text changes where it is produced, it must change here too.
    const QString said = summary == "Sudden quit" ? kitText(QT_TRANSLATE_NOOP("VarneltKit", "Sudden quit"))
                                                  : QString::fromStdString(summary);
    auto* riassunto = new Riassunto(said, line);
    riassunto->setObjectName(QStringLiteral("summary"));
    riassunto->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(time);
    layout->addWidget(build_);
    layout->addWidget(riassunto, 1);
    return line;
}

kit::Etichetta* grey(const QString& text, const QString& name, Stile stile, QWidget* parent) {
    auto* label = new kit::Etichetta(text, Misure::font(stile), Tavolozza::grigio(), parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

// A section of the list: its header above a rounded panel of rows.
QVBoxLayout* section(const QString& header, const QString& name, QVBoxLayout& into, QWidget* parent) {
    auto* title =
        new kit::Etichetta(header, Misure::font(Stile::sottotitolo, QFont::DemiBold), Tavolozza::grigio(), parent);
    into.addWidget(title);
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setBackgroundRole(QPalette::Base);
    // A plain child widget does not paint its background role by itself, so without this the Base
    // color would not show.
    panel->setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(static_cast<int>(Misure::spazioS));
    into.addWidget(panel);
    return rows;
}

}  // namespace

QString CrashReportsView::timeText(const std::string& iso) {
    const auto instant = dates::parseISO8601(iso);
    // Text that does not parse as a date is shown unchanged instead of leaving a gap.
    if (!instant) return QString::fromStdString(iso);
    // Qt's date takes milliseconds, so finer fractions are cut off here.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant->time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime(), QLocale::ShortFormat);
}

CrashReportsView::CrashReportsView(CrashReports& reports, QWidget* parent) : QWidget(parent), reports_(reports) {
    setObjectName(QStringLiteral("CrashReportsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    const QFont title2 = Misure::font(Stile::titolo2);
    auto* symbol =
        new kit::Simbolo("exclamationmark.octagon"_symbol, Tavolozza::grafite(), kit::latoSimbolo(title2), this);
    header->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new kit::Etichetta(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Crash Reports")), Misure::titoloSezione(),
                                     Sistema::primario(), this);
    title->setObjectName(QStringLiteral("crashReportsTitle"));
    texts->addWidget(title);
    texts->addWidget(grey(
        kitText(QT_TRANSLATE_NOOP("VarneltKit",
                                  "When %1 closes unexpectedly, a technical report can leave by itself the next time "
                                  "it opens, when there is a network: the version, the computer model, Linux and the "
                                  "point in the code. No photos, file or folder names, or personal data."))
            .arg(QString::fromStdString(reports.identity().name)),
        QStringLiteral("intro"), Stile::corpo, this));
    header->addLayout(texts, 1);
    layout->addLayout(header);

    toggle_ = new CrashReportsToggle(reports, this);
    layout->addWidget(toggle_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("reportList"));
    // The list takes the width of the scroll area, so long texts wrap instead of scrolling
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget(scroll);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(static_cast<int>(Misure::spazioS));
    scroll->setWidget(list_);
    layout->addWidget(scroll, 1);

    connect(&reports_, &CrashReports::pendingChanged, this, &CrashReportsView::rebuild);
    connect(&reports_, &CrashReports::sentChanged, this, &CrashReportsView::rebuild);
    // Consent matters to the list as well: the footer under the waiting reports depends on it.
    connect(&reports_, &CrashReports::consentChanged, this, &CrashReportsView::rebuild);
    // Needs list_ and rows_ in place, so it comes last.
    rebuild();
}

// A fixed width and a minimum height: a layout hint of 300 becomes 420, while 500 stays 500.
QSize CrashReportsView::sizeHint() const { return {540, std::max(420, QWidget::sizeHint().height())}; }

bool CrashReportsView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Opening a row or the preview grows the window; wrapped texts need more lines as it narrows.
    kit::seguiMinimoDelTesto(*this, *event, minimumFloor);
    return handled;
}

void CrashReportsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; the refresh is kept for the application showing the view.
    if (!event->spontaneous()) reports_.refresh();
}

void CrashReportsView::setShown(const std::optional<QString>& shown) {
    // An unchanged value skips the rebuild, which would throw away scroll position and selection
    // in an open payload for nothing.
    if (shown_ == shown) return;
    // Holds a single id, so opening one report closes the other; nullopt closes the open one.
    shown_ = shown;
    rebuild();
}

void CrashReportsView::rebuild() {
    // Rows are made afresh; the focus goes back to the disclosure that had it.
    QString focused;
    // The row's name is remembered, not the widget, which is about to be deleted. Focus inside an
    // open payload has the same row as parent, so it returns to that row's disclosure. Focus
    // outside the list is left alone.
    if (QWidget* f = focusWidget(); f && list_->isAncestorOf(f)) focused = f->parentWidget()->objectName();
    // takeAt hands over ownership, so both the item and its widget are deleted. The closing
    // stretch has no widget, and deleting null is harmless. Rows go along with their panel.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& pending = reports_.pending();
    QVBoxLayout* waiting = section(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Waiting to be sent")),
                                   QStringLiteral("waitingSection"), *rows_, list_);
    if (pending.empty())
        waiting->addWidget(grey(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Nothing waiting.")),
                                QStringLiteral("nothingWaiting"), Stile::corpo, list_));
    for (const CrashQueue::Entry& entry : pending) {
        const QString id = QString::fromStdString(entry.id());
        // False for each row when shown_ is empty or names a report that no longer waits.
        const bool open = shown_ == id;
        auto* row = new QWidget(list_);
        row->setObjectName(QStringLiteral("waiting:") + id);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* top = new QHBoxLayout;
        auto* disclosure = new QToolButton(row);
        disclosure->setObjectName(QStringLiteral("disclosure"));
        disclosure->setCheckable(true);
        // Set before the toggled signal is connected below, so restoring the open state does not
        // trigger the handler.
        disclosure->setChecked(open);
        disclosure->setAutoRaise(true);
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        disclosure->setCursor(Qt::PointingHandCursor);
        disclosure->setAccessibleName(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Show the report")));
        top->addWidget(disclosure);
        top->addWidget(summaryLine(entry.payload.crashedAt, entry.payload.version, entry.payload.build,
                                   entry.payload.summary(), row),
                       1);
        rowLayout->addLayout(top);
        if (open) {
            QString text;
            // If encoding throws, the text stays empty and the row opens with an empty box instead
            // of breaking the rebuild.
            try {
                const std::vector<std::uint8_t> bytes = entry.payload.encoded();
                text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<qsizetype>(bytes.size()));
            } catch (const std::exception&) {}
            rowLayout->addWidget(new Contenuto(text, row));
        }
        // setShown rebuilds the list and deletes this button, so the call is queued until the
        // signal has been delivered. The id is captured by value because the row and its entry may
        // be gone by then, and with the view as context the call is dropped if the view is
        // destroyed first.
        connect(disclosure, &QToolButton::toggled, this, [this, id](bool on) {
            QMetaObject::invokeMethod(
                this, [this, id, on] { setShown(on ? std::optional(id) : std::nullopt); }, Qt::QueuedConnection);
        });
        waiting->addWidget(row);
        if (focused == row->objectName()) disclosure->setFocus();
    }
    // The note appears for an answer other than true, not just for a refusal, and not when nothing
    // waits.
    if (!pending.empty() && reports_.consent() != true) {
        rows_->addWidget(grey(kitText(QT_TRANSLATE_NOOP("VarneltKit", "They leave only with automatic sending on.")),
                              QStringLiteral("waitingFooter"), Stile::didascalia, list_));
    }
    QVBoxLayout* sent =
        section(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Sent")), QStringLiteral("sentSection"), *rows_, list_);
    if (reports_.sent().empty())
        sent->addWidget(grey(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Nothing sent yet.")),
                             QStringLiteral("nothingSent"), Stile::corpo, list_));
    for (const CrashQueue::Sent& record : reports_.sent()) {
        auto* row = new QWidget(list_);
        row->setObjectName(QStringLiteral("sent:") + QString::fromStdString(record.id()));
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(2);
        rowLayout->addWidget(summaryLine(record.crashedAt, record.version, record.build, record.summary, row));
        // The sending time goes through ISO text and back, so it is shown in the same local format
        // as the crash time.
        rowLayout->addWidget(
            grey(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Sent %1")).arg(timeText(dates::iso8601(record.sentAt))),
                 QStringLiteral("sentAt"), Stile::didascalia, row));
        sent->addWidget(row);
    }
    // Takes up the spare height so the sections stay at the top; the next rebuild removes it with
    // the rest.
    rows_->addStretch(1);
}

}  // namespace varnelt
