/*
 * Shows what an apply would change in the photos and starts it once the user agrees. Everything on
 * display comes from a plan, a snapshot of texts, tones and counts computed from the model; the
 * dialog turns it into widgets and replaces both when the model signals a change. The change rows
 * are painted by a single view, whose layout is computed for a known width before the dialog is
 * shown. Agreeing closes the dialog first and only then calls the model, which receives the choice
 * of global or project and not the plan.
 */
#include "main_window/confirm_sheet.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "template_panel/job_kind_text.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "vocabulary/iptc_field.hpp"
#include "workspace/field_catalogue.hpp"

namespace varnelt {
namespace {

using workspace::ConfirmLine;
using Tone = ConfirmPlan::Tone;
using Kind = CreditChange::Kind;

constexpr int sheetWidth = 560;
constexpr int margin = 20;
constexpr int maxLinesHeight = 320;
// The width left between the margins: 560 - 2 * 20 = 520. The change rows are measured at this
// width before any layout has run.
constexpr int kSheetInner = sheetWidth - 2 * margin;

QString text(const char* english) { return QCoreApplication::translate("ConfirmSheet", english); }
// `translate` puts the number in place of %n and picks the plural form. It takes an int, so counts
// have to fit in one.
QString text(const char* english, qlonglong count) {
    return QCoreApplication::translate("ConfirmSheet", english, nullptr, static_cast<int>(count));
}

// A line without a field is about a keyword, whose value is shown as it is; a field's value goes
// through the catalogue's display text first.
QString shown(const ConfirmLine& line, const std::string& value) {
    return line.field ? QString::fromStdString(workspace::displayText(*line.field, value))
                      : QString::fromStdString(value);
}

const Colore& colour(Tone tone) {
    switch (tone) {
    case Tone::grey: return Tavolozza::grigio();
    case Tone::amber: return Tavolozza::ambra();
    case Tone::red: return Tavolozza::rossoScritta();
    case Tone::normal: break;
    }
    return Sistema::primario();
}

QLabel* label(const QString& value, Tone tone, QWidget* parent,
              const QFont& font = Misure::font(Misure::Stile::corpo)) {
    auto* made = new kit::Etichetta(value, font, colour(tone), parent);
    // Values come from templates and photos, so something like "<b>" in them must appear as typed
    // and not as formatting.
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    return made;
}

// A symbol before a text, both in one colour.
QWidget* symbolLabel(std::string_view symbol, const QString& value, Tone tone, QWidget* parent, const QString& name) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont font = Misure::font(Misure::Stile::corpo);
    layout->addWidget(new kit::Simbolo(symbol, colour(tone), kit::latoSimbolo(font), row), 0, Qt::AlignTop);
    auto* words = label(value, tone, row, font);
    words->setObjectName(name + QStringLiteral(".text"));
    layout->addWidget(words, 1);
    return row;
}

}  // namespace

// The rows are painted and have no child widgets, so the accessible name carries their content for
// screen readers: columns separated by tabs, rows by line breaks.
ConfirmLinesView::ConfirmLinesView(std::vector<ConfirmPlan::Row> rows, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)) {
    setObjectName(QStringLiteral("ConfirmSheet.linesView"));
    setFont(Misure::font(Misure::Stile::corpo));
    QStringList lines;
    for (const ConfirmPlan::Row& row : rows_) lines << row.field + u'\t' + row.change + u'\t' + row.count;
    setAccessibleName(lines.join(u'\n'));
}

// Computes the columns and row rectangles for `width` and keeps the last result, so measuring and
// then painting at one width does the work once. The reference points into that cache: a call with
// another width, or a font change, makes it stale. The view's rows are set in the constructor,
// which is why they are no part of the cache check.
const ConfirmLinesView::Geometry& ConfirmLinesView::geometry(int width) const {
    if (cached_ && cached_->width == width) return *cached_;
    const QFontMetrics metrics(font());
    cached_ = Geometry{};
    Geometry& g = *cached_;
    g.width = width;
    for (const ConfirmPlan::Row& row : rows_) {
        g.fieldWidth = std::max(g.fieldWidth, metrics.horizontalAdvance(row.field));
        g.countWidth = std::max(g.countWidth, metrics.horizontalAdvance(row.count));
    }
    g.changeX = g.fieldWidth + columnSpacing;
    // The change column gets what the two others leave: at width 520, with a field column of 100
    // and a count column of 60, that is 360 less two column spacings. The minimum of 1 keeps the
    // wrapping rectangle valid when the view is too narrow.
    g.changeWidth = std::max(1, width - g.changeX - columnSpacing - g.countWidth);
    int y = 0;
    for (const ConfirmPlan::Row& row : rows_) {
        // Only the change text wraps, so it decides the height; the huge rectangle height merely
        // leaves the text room to grow. An empty change would measure less than a line, but the
        // field and count beside it still need one.
        const int height =
            std::max(metrics.height(),
                     metrics.boundingRect(QRect(0, 0, g.changeWidth, 1 << 20), Qt::TextWordWrap, row.change).height());
        g.rows.push_back(QRect(0, y, width, height));
        y += height + rowSpacing;
    }
    // The loop adds a spacing after the last row too, and it is taken off here: three rows of 20
    // give 60 plus two spacings. Without rows `y` is 0, and the subtraction would go negative.
    g.height = rows_.empty() ? 0 : y - rowSpacing;
    return g;
}

void ConfirmLinesView::changeEvent(QEvent* event) {
    // The cache is checked by width alone, so it would go on returning measurements of the old
    // font.
    if (event->type() == QEvent::FontChange) cached_.reset();
    QWidget::changeEvent(event);
}

int ConfirmLinesView::heightForWidth(int width) const { return geometry(width).height; }

QSize ConfirmLinesView::sizeHint() const { return {kSheetInner, heightForWidth(kSheetInner)}; }

std::vector<QRect> ConfirmLinesView::rowRects() const { return geometry(width()).rows; }

void ConfirmLinesView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setFont(font());
    const Geometry& g = geometry(width());
    const QRect visible = event->rect();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const QRect& r = g.rows[i];
        // While scrolling only a strip needs repainting, so rows outside it are skipped. `g.rows`
        // has one rectangle for each entry of `rows_`, in the same order, which lets one index
        // serve both.
        if (!r.intersects(visible)) continue;
        const ConfirmPlan::Row& row = rows_[i];
        painter.setPen(Tavolozza::grigio().per(*this));
        painter.drawText(QRect(0, r.y(), g.fieldWidth, r.height()), Qt::AlignLeft | Qt::AlignTop, row.field);
        painter.drawText(QRect(width() - g.countWidth, r.y(), g.countWidth, r.height()), Qt::AlignRight | Qt::AlignTop,
                         row.count);
        painter.setPen(colour(row.tone).per(*this));
        painter.drawText(QRect(g.changeX, r.y(), g.changeWidth, r.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.change);
    }
}

// Gives the text and tone for one line. A line without a kind is a keyword to add, shown as "+
// value". For a field, writing "B" where nothing was reads "— → B", and replacing "A" reads "A →
// B". Amber marks what is not written or stays as it was, red what is cleared.
std::pair<QString, Tone> ConfirmPlan::changeText(const ConfirmLine& line) {
    if (!line.kind) return {QStringLiteral("+ ") + QString::fromStdString(line.newValue), Tone::normal};
    switch (*line.kind) {
    case Kind::write: return {QStringLiteral("— → ") + shown(line, line.newValue), Tone::normal};
    case Kind::replace:
        return {shown(line, line.old) + QStringLiteral(" → ") + shown(line, line.newValue), Tone::normal};
    case Kind::same: return {text(QT_TRANSLATE_NOOP("ConfirmSheet", "already the same")), Tone::grey};
    case Kind::kept:
        return {text(QT_TRANSLATE_NOOP("ConfirmSheet", "⚠ %1 stays (only if empty)")).arg(shown(line, line.old)),
                Tone::amber};
    case Kind::clear:
        return {text(QT_TRANSLATE_NOOP("ConfirmSheet", "%1 → cleared")).arg(shown(line, line.old)), Tone::red};
    case Kind::needsDate:
        return {text(QT_TRANSLATE_NOOP("ConfirmSheet",
                                       "Not written: no shooting date. Type the year by hand, or leave it.")),
                Tone::amber};
    case Kind::needsCodes:
        return {text(QT_TRANSLATE_NOOP("ConfirmSheet", "Not written: no bib numbers from the list.")), Tone::amber};
    case Kind::needsValue:
        return {text(QT_TRANSLATE_NOOP("ConfirmSheet", "Not written: a code in the text is empty for this photo.")),
                Tone::amber};
    case Kind::unknownCode:
        // `newValue` means two things here: for a field it is the unknown code itself, for a
        // keyword it is the whole keyword that contains such a code. The two messages are worded
        // accordingly.
        if (line.field)
            return {text(QT_TRANSLATE_NOOP("ConfirmSheet", "Not written: Rivodi doesn't know the code %1."))
                        .arg(QString::fromStdString(line.newValue)),
                    Tone::amber};
        return {text(QT_TRANSLATE_NOOP("ConfirmSheet", "Not added: “%1” has a code Rivodi doesn't know."))
                    .arg(QString::fromStdString(line.newValue)),
                Tone::amber};
    }
    return {QString(), Tone::normal};
}

// Reads the model and changes nothing in it. The lines, destinations and missing counts must all
// come from the same `resolved`, or the sheet would describe different applies in its different
// parts.
ConfirmPlan ConfirmPlan::of(const workspace::CreditModel& model, bool onlyGlobal) {
    ConfirmPlan plan;
    const CreditResolved resolved =
        onlyGlobal ? CreditResolved::resolve(model.library().global) : model.activeResolved();
    const std::vector<ConfirmLine> lines = model.confirmLines(resolved);
    const auto [sidecar, inFile] = model.destinationCounts(resolved);
    // Applying only the global template belongs to no project, so what is missing is judged by the
    // general job kind instead of the active one.
    const JobKind kind = onlyGlobal ? JobKind(JobKind::general) : model.activeJobKind();
    const workspace::MissingCount missing = model.missingAfterApply(resolved, kind);
    const qlonglong count = qlonglong(model.rowsToApply().size());

    // A null project, whether chosen by `onlyGlobal` or because the active ID finds none, leads to
    // the title that speaks of the global.
    const CreditProject* project = onlyGlobal ? nullptr : model.library().project(model.activeProjectID());
    plan.title = titleText(count, project ? std::optional(QString::fromStdString(project->name)) : std::nullopt);

    plan.rows.reserve(lines.size());
    for (const ConfirmLine& line : lines) {
        auto [change, tone] = changeText(line);
        plan.rows.push_back(Row{line.field ? QString::fromStdString(workspace::localizedTitle(*line.field))
                                           : text(QT_TRANSLATE_NOOP("ConfirmSheet", "Keywords")),
                                std::move(change), tone, photosText(line.count)});
    }

    plan.hidden = model.hiddenByFilter();
    if (plan.hidden > 0) plan.hiddenNotice = hiddenText(plan.hidden);

    if (!missing.isEmpty()) {
        plan.warningsTitle = text(QT_TRANSLATE_NOOP("ConfirmSheet", "Still missing for %1:")).arg(jobKindTitle(kind));
        // Copied into a vector to be sorted, so that the warnings keep the same order from one
        // rebuild to the next. The order follows the field's own text from `toText`, not the
        // localized title on screen.
        std::vector<std::pair<IPTCField, int>> fields(missing.fields.begin(), missing.fields.end());
        std::sort(fields.begin(), fields.end(),
                  [](const auto& a, const auto& b) { return toText(a.first) < toText(b.first); });
        for (const auto& [field, photos] : fields)
            plan.warnings.push_back(QString::fromStdString(workspace::localizedTitle(field)) + QStringLiteral(": ") +
                                    photosText(photos));
        if (missing.keywords > 0)
            plan.warnings.push_back(text(QT_TRANSLATE_NOOP("ConfirmSheet", "Keywords")) + QStringLiteral(": ") +
                                    photosText(missing.keywords));
        if (missing.shotDate > 0)
            plan.warnings.push_back(text(QT_TRANSLATE_NOOP("ConfirmSheet", "Shooting date")) + QStringLiteral(": ") +
                                    photosText(missing.shotDate));
    }

    // A destination that no photo goes to gets no line, so this list can have zero, one or two
    // entries.
    if (sidecar > 0) plan.destinations.push_back(destinationText(sidecar, true));
    if (inFile > 0) plan.destinations.push_back(destinationText(inFile, false));
    return plan;
}

QString ConfirmPlan::titleText(qlonglong photos, const std::optional<QString>& project) {
    if (!project) return text(QT_TRANSLATE_N_NOOP("ConfirmSheet", "Apply the global to %n photos?"), photos);
    // The number is put in during translation and the name only afterwards, so a project name that
    // happens to contain "%n" is left as it is.
    return text(QT_TRANSLATE_N_NOOP("ConfirmSheet", "Apply “%1” to %n photos?"), photos).arg(*project);
}

QString ConfirmPlan::photosText(qlonglong photos) {
    return text(QT_TRANSLATE_N_NOOP("ConfirmSheet", "%n photos"), photos);
}

QString ConfirmPlan::hiddenText(qlonglong photos) {
    return text(QT_TRANSLATE_N_NOOP("ConfirmSheet",
                                    "The filter is on: only the photos you see. %n hidden photos are not touched."),
                photos);
}

QString ConfirmPlan::destinationText(qlonglong photos, bool sidecar) {
    if (sidecar)
        return text(QT_TRANSLATE_N_NOOP("ConfirmSheet", "%n RAW and HEIF → in the .xmp file next to them"), photos);
    return text(
        QT_TRANSLATE_N_NOOP("ConfirmSheet", "%n JPEG, TIFF and DNG → inside the file (the image is not touched)"),
        photos);
}

// The buttons are made once and stay; everything above them is rebuilt. `model` is kept by
// reference and must outlive the sheet.
ConfirmSheet::ConfirmSheet(workspace::CreditModel& model, bool onlyGlobal, std::function<void()> close, QWidget* parent)
    : QDialog(parent), model_(model), onlyGlobal_(onlyGlobal), close_(std::move(close)) {
    setObjectName(QStringLiteral("ConfirmSheet"));
    setWindowTitle(tr("Apply"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(margin, margin, margin, margin);
    layout_->setSpacing(14);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("ConfirmSheet.cancel"));
    cancel_->setAutoDefault(false);
    apply_ = new QPushButton(tr("Apply"), this);
    apply_->setObjectName(QStringLiteral("ConfirmSheet.apply"));
    // Return applies, while Cancel has auto-default off so that it can't take the key over when it
    // has focus.
    apply_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(apply_);
    layout_->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, &ConfirmSheet::applyNow);
    // Runs for accept and reject alike. When the user applies, `close_` has therefore already run
    // by the time the model's apply is called.
    connect(this, &QDialog::finished, this, [this] {
        if (close_) close_();
    });

    using M = workspace::CreditModel;
    // The braced list needs one common type, so a signal with a different signature can't simply
    // be added here and needs its own connect. Any of these can change the lines, the counts or
    // the title, and the sheet would then promise something other than what is applied.
    for (auto signal : {&M::rowsChanged, &M::libraryChanged, &M::activeProjectIDChanged, &M::selectionChanged,
                        &M::filterChanged, &M::isReadingChanged, &M::judged})
        connect(&model_, signal, this, &ConfirmSheet::scheduleRebuild);
    // Comes last because it inserts into `layout_` and enables `apply_`. It runs directly and not
    // through the timer, so the sheet has its content and height before it is first shown.
    rebuild();
}

void ConfirmSheet::scheduleRebuild() {
    // Rows read in chunks announce themselves many times a second: one build per event-loop turn.
    if (rebuildPending_) return;
    // Ten signals in one turn set this once and lead to a single rebuild, which reads the model
    // after all ten.
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a signal arriving while it runs queues another one
        // instead of being lost.
        rebuildPending_ = false;
        rebuild();
    });
}

// Replaces the whole body instead of updating its widgets, since lines, notice and warnings can
// each appear or vanish between two plans.
void ConfirmSheet::rebuild() {
    ++builds_;
    plan_ = ConfirmPlan::of(model_, onlyGlobal_);
    if (body_) {
        layout_->removeWidget(body_);
        // Deleted at once, with its children, and not later: the new widgets carry the same object
        // names, and a search by name would otherwise find the old ones too.
        delete body_.data();
    }
    auto* body = new QWidget(this);
    body_ = body;
    body->setObjectName(QStringLiteral("ConfirmSheet.body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* title = label(plan_.title, Tone::normal, body, Misure::titoloSezione());
    title->setObjectName(QStringLiteral("ConfirmSheet.title"));
    column->addWidget(title);

    addLines(*column, body);

    if (!plan_.hiddenNotice.isEmpty())
        column->addWidget(symbolLabel("line.3.horizontal.decrease.circle", plan_.hiddenNotice, Tone::grey, body,
                                      QStringLiteral("ConfirmSheet.filterNotice")));

    if (!plan_.warningsTitle.isEmpty()) addWarnings(*column, body);

    auto* line = new QFrame(body);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    column->addWidget(line);

    addDestinations(*column, body);

    // Index 0 puts the body above the button row, which the constructor added first.
    layout_->insertWidget(0, body);
    // Follows the new plan each time, so the button can become available or unavailable while the
    // sheet is open.
    apply_->setEnabled(plan_.canApply());
    // The height follows the content; the width stays.
    adjustSize();
}

// The changes row by row, scrolling past a height; or that there is nothing to write.
void ConfirmSheet::addLines(QVBoxLayout& column, QWidget* body) {
    if (plan_.rows.empty()) {
        auto* nothing = label(tr("Nothing to write: these photos already say this."), Tone::grey, body);
        nothing->setObjectName(QStringLiteral("ConfirmSheet.nothing"));
        column.addWidget(nothing);
    } else {
        auto* scroll = new QScrollArea(body);
        scroll->setObjectName(QStringLiteral("ConfirmSheet.lines"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The rows are laid out at a width known in advance, so that wrapped changes get their
        // whole height whatever the display does with the sheet before it is shown.
        auto* lines = new ConfirmLinesView(plan_.rows, scroll);
        const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int inner = kSheetInner;
        // Measured first without a scroll bar. With 300 the rows fit and keep the full 520; with
        // 400 they exceed 320 and need a bar, so with a bar of 15 they are laid out again at 505,
        // where more changes may wrap and the height can grow. The area itself then stays at 320.
        int height = lines->heightForWidth(inner);
        const bool scrolls = height > maxLinesHeight;
        if (scrolls) height = lines->heightForWidth(inner - bar);
        lines->setFixedSize(scrolls ? inner - bar : inner, height);
        // The area must leave the view at the size just computed and not fit it to its own
        // viewport.
        scroll->setWidgetResizable(false);
        scroll->setWidget(lines);
        scroll->setFixedHeight(std::min(maxLinesHeight, height));
        // The bar is forced on or off to match the calculation above; an automatic one could
        // appear and cover part of a width that was counted as free.
        scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        column.addWidget(scroll);
    }
}

// What some photos would still lack, under an amber title: only a warning.
void ConfirmSheet::addWarnings(QVBoxLayout& column, QWidget* body) {
    // The warnings do not touch the Apply button; the closing line below tells the user the same.
    auto* warnings = new QWidget(body);
    warnings->setObjectName(QStringLiteral("ConfirmSheet.warnings"));
    auto* stack = new QVBoxLayout(warnings);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(symbolLabel("exclamationmark.triangle.fill", plan_.warningsTitle, Tone::amber, warnings,
                                 QStringLiteral("ConfirmSheet.warningsTitle")));
    for (const QString& warning : plan_.warnings) {
        auto* row = label(warning, Tone::grey, warnings);
        row->setObjectName(QStringLiteral("ConfirmSheet.warning"));
        stack->addWidget(row);
    }
    stack->addWidget(label(tr("You can apply anyway: it's only a warning."), Tone::grey, warnings,
                           Misure::font(Misure::Stile::didascalia)));
    column.addWidget(warnings);
}

// Where the fields are written, and the reminder for photos already in Lightroom.
void ConfirmSheet::addDestinations(QVBoxLayout& column, QWidget* body) {
    auto* where = new QVBoxLayout;
    where->setSpacing(4);
    // With no destinations this adds nothing, and the Lightroom reminder stands alone.
    for (const QString& destination : plan_.destinations) {
        auto* row = label(destination, Tone::normal, body);
        row->setObjectName(QStringLiteral("ConfirmSheet.destination"));
        where->addWidget(row);
    }
    where->addWidget(label(tr("Photos already in Lightroom: then Metadata › Read Metadata from File."), Tone::grey,
                           body, Misure::font(Misure::Stile::didascalia)));
    column.addLayout(where);
}

void ConfirmSheet::applyNow() {
    // Asks the plan itself, so the rule holds for any call of this slot and not just for clicks on
    // an enabled button.
    if (!plan_.canApply()) return;
    // The sheet is gone before the apply begins: progress and the outcome live in the bottom bar.
    workspace::CreditModel& model = model_;
    // Copied, like the model reference above, before `accept()`: that call runs `close_`, and
    // nothing after it should depend on the sheet still being there.
    const bool onlyGlobal = onlyGlobal_;
    accept();
    // The result is dropped on purpose, and the cast says so.
    static_cast<void>(model.apply(onlyGlobal));
}

}  // namespace varnelt
