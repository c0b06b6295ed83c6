/*
 * Builds the form once, top to bottom, and from then on refreshes it through a single method,
 * follow(). The reporter's crash and context signals, the consent signal and setKind() all lead
 * there, and it ends by renewing the preview. The preview, the saved file and the mail each take
 * their report from currentReport(), which reads the widgets at that moment, so no second copy of
 * the form's state has to be kept in step. Hiding the view clears the reporter's state and then
 * the form. The builders must run before reset() or follow(), which use the widgets they make.
 */
#include "crash_windows/report_problem_view.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui_kit/buttons.hpp"
#include "ui_kit/hover.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/kit_text.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

namespace {

using Misure::Stile;

// The text starts empty because follow() fills it in. Word wrap lets a long translation grow in
// height instead of forcing the window wider.
kit::Etichetta* label(const QString& name, Stile stile, const Colore& colore, QWidget* parent) {
    auto* made = new kit::Etichetta(QString(), Misure::font(stile), colore, parent);
    made->setObjectName(name);
    made->setWordWrap(true);
    return made;
}

// A rounded field behind a text editor, as the comment and the preview have it.
void roundedField(QWidget& widget, const Colore& fill, bool border) {
    // The painting runs after this function has returned, so the colour and the border flag are
    // captured by value. The colour is resolved against the widget at each paint, not once here.
    new kit::Sfondo(widget, [fill, border](QPainter& painter, QWidget& target) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset centres the 1-wide outline inside the widget: on the left edge it
        // covers 0 to 1. Without it the line would run from -0.5 to 0.5 and lose its outer half.
        path.addRoundedRect(QRectF(target.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(path, fill.per(target));
        if (border) {
            QColor edge = Sistema::secondario().per(target);
            // This replaces the colour's own alpha instead of multiplying it, so the edge is a
            // quarter opaque whatever the alpha was before.
            edge.setAlphaF(0.25F);
            painter.setPen(QPen(edge, 1));
            painter.drawPath(path);
        }
    });
}

// An editor with no frame and no fill of its own, on the view and on its viewport alike, since
// either would cover the rounded field painted behind it.
QPlainTextEdit* editor(const QString& name, QWidget* parent) {
    auto* made = new QPlainTextEdit(parent);
    made->setObjectName(name);
    made->setFrameShape(QFrame::NoFrame);
    made->viewport()->setAutoFillBackground(false);
    made->setAutoFillBackground(false);
    // Tab moves the focus on instead of typing a tab, so the keyboard can leave the editor.
    made->setTabChangesFocus(true);
    return made;
}

}  // namespace

// The reporter and the crash reports are kept by reference and by pointer, so both must outlive
// the view; the identity is copied. The details function is not called here but each time a report
// is made.
ReportProblemView::ReportProblemView(BetaReporter& reporter, const AppIdentity& identity, Details details,
                                     CrashReports* crashReports, QWidget* parent)
    : QWidget(parent),
      reporter_(reporter),
      identity_(identity),
      details_(std::move(details)),
      crashReports_(crashReports) {
    setObjectName(QStringLiteral("ReportProblemView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    // Each builder appends to the same layout, so the order of these calls is the order on screen.
    buildHeader(*layout);
    buildKindPicker(*layout);
    buildComment(*layout);
    buildContextRow(*layout);
    buildDetailsChoice(*layout);
    buildReportPreview(*layout);
    buildFooter(*layout);

    // A crash or a message that arrives while the window is open changes the texts in place; the
    // comment typed so far stays.
    connect(&reporter_, &BetaReporter::crashChanged, this, &ReportProblemView::follow);
    connect(&reporter_, &BetaReporter::contextChanged, this, &ReportProblemView::follow);
    // Without crash reports there is no consent to watch, and follow() then keeps to the note that
    // nothing is sent by itself.
    if (crashReports_) connect(crashReports_, &CrashReports::consentChanged, this, &ReportProblemView::follow);
    // Comes last: it writes to widgets from several builders and, through setKind() and follow(),
    // fills the texts they left empty.
    reset();
}

// The symbol, the title and the line under it.
void ReportProblemView::buildHeader(QVBoxLayout& layout) {
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    const QFont title2 = Misure::font(Stile::titolo2);
    // The symbol takes its size from the titolo2 font, while the title beside it has the section
    // title font. Symbol and colour are only a start: follow() sets both again.
    symbol_ = new kit::Simbolo("ladybug.fill"_symbol, Tavolozza::grafite(), kit::latoSimbolo(title2), this);
    symbol_->setObjectName(QStringLiteral("symbol"));
    header->addWidget(symbol_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = new kit::Etichetta(QString(), Misure::titoloSezione(), Sistema::primario(), this);
    title_->setObjectName(QStringLiteral("reportTitle"));
    title_->setWordWrap(true);
    line_ = label(QStringLiteral("headerLine"), Stile::corpo, Tavolozza::grigio(), this);
    texts->addWidget(title_);
    texts->addWidget(line_);
    header->addLayout(texts, 1);
    layout.addLayout(header);
}

// A problem or an idea: two segments.
void ReportProblemView::buildKindPicker(QVBoxLayout& layout) {
    kindPicker_ = new QWidget(this);
    kindPicker_->setObjectName(QStringLiteral("kindPicker"));
    auto* segments = new QHBoxLayout(kindPicker_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    kinds_ = new QButtonGroup(this);
    // Exclusive, so checking one segment unchecks the other and setKind() need only check the new
    // one.
    kinds_->setExclusive(true);
    const std::pair<BetaReport::Kind, QString> choices[] = {
        {BetaReport::Kind::problem, kitText(QT_TRANSLATE_NOOP("VarneltKit", "A problem"))},
        {BetaReport::Kind::idea, kitText(QT_TRANSLATE_NOOP("VarneltKit", "An idea or request"))}};
    for (const auto& [kind, text] : choices) {
        auto* segment = new QPushButton(text, kindPicker_);
        segment->setObjectName(kind == BetaReport::Kind::problem ? QStringLiteral("kindProblem")
                                                                 : QStringLiteral("kindIdea"));
        segment->setCheckable(true);
        // Return presses the focused segment. Without this the key would pass up to
        // keyPressEvent() and send the report.
        segment->setAutoDefault(true);
        segment->setCursor(Qt::PointingHandCursor);
        // The kind's number is the button's id: the click handler casts it back, and setKind()
        // finds the segment by it. A kind numbered -1 would not work, as Qt then picks an id
        // itself.
        kinds_->addButton(segment, static_cast<int>(kind));
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    // idClicked comes from clicks, not from setChecked(), so setKind() can check a segment without
    // being called again.
    connect(kinds_, &QButtonGroup::idClicked, this, [this](int id) { setKind(static_cast<BetaReport::Kind>(id)); });
    layout.addWidget(kindPicker_);
}

void ReportProblemView::buildComment(QVBoxLayout& layout) {
    auto* commentBox = new QVBoxLayout;
    commentBox->setSpacing(6);
    question_ =
        new kit::Etichetta(QString(), Misure::font(Stile::intestazione, QFont::DemiBold), Sistema::primario(), this);
    question_->setObjectName(QStringLiteral("question"));
    commentBox->addWidget(question_);
    comment_ = editor(QStringLiteral("comment"), this);
    comment_->setFont(Misure::font(Stile::corpo));
    comment_->setMinimumHeight(110);
    comment_->setContentsMargins(6, 6, 6, 6);
    roundedField(*comment_, Colore::ruolo(QPalette::Base), true);
    // The buddy ties the question to the editor, so assistive tools can announce it as the field's
    // label.
    question_->setBuddy(comment_);
    commentBox->addWidget(comment_, 1);
    hint_ = label(QStringLiteral("hint"), Stile::didascalia, Tavolozza::grigio(), this);
    commentBox->addWidget(hint_);
    // The only part of the form with a stretch, so extra window height goes to the comment.
    layout.addLayout(commentBox, 1);
    // updatePreview() reads showsReport_, which is made in a later builder, so the comment must
    // not be edited before all the builders have run.
    connect(comment_, &QPlainTextEdit::textChanged, this, &ReportProblemView::updatePreview);
}

// The message that was on screen.
void ReportProblemView::buildContextRow(QVBoxLayout& layout) {
    // A widget of its own around symbol and text, so follow() can show or hide both with one call.
    contextRow_ = new QWidget(this);
    contextRow_->setObjectName(QStringLiteral("contextRow"));
    auto* contextLayout = new QHBoxLayout(contextRow_);
    contextLayout->setContentsMargins(0, 0, 0, 0);
    const QFont callout = Misure::font(Stile::richiamo);
    contextLayout->addWidget(new kit::Simbolo("exclamationmark.triangle.fill"_symbol, Tavolozza::rosso(),
                                              kit::latoSimbolo(callout), contextRow_),
                             0, Qt::AlignTop);
    context_ = label(QStringLiteral("context"), Stile::richiamo, Tavolozza::rosso(), contextRow_);
    contextLayout->addWidget(context_, 1);
    layout.addWidget(contextRow_);
}

void ReportProblemView::buildDetailsChoice(QVBoxLayout& layout) {
    includesDetails_ = new QCheckBox(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Include what the app was doing")), this);
    includesDetails_->setObjectName(QStringLiteral("includesDetails"));
    includesDetails_->setCursor(Qt::PointingHandCursor);
    includesDetails_->setToolTip(
        kitText(QT_TRANSLATE_NOOP("VarneltKit",
                                  "The app version, Linux, and the last actions in the app. File names may "
                                  "appear in error messages. It also sends your templates, with the names and "
                                  "contacts in them.")));
    // Checked before the signal is connected. The other way round, updatePreview() would run now
    // and use showsReport_ before buildReportPreview() has made it.
    includesDetails_->setChecked(true);
    connect(includesDetails_, &QCheckBox::toggled, this, &ReportProblemView::updatePreview);
    layout.addWidget(includesDetails_);
}

// What will be sent, folded until asked for.
void ReportProblemView::buildReportPreview(QVBoxLayout& layout) {
    showsReport_ = new QToolButton(this);
    showsReport_->setObjectName(QStringLiteral("showsReport"));
    showsReport_->setText(kitText(QT_TRANSLATE_NOOP("VarneltKit", "What will be sent")));
    showsReport_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    showsReport_->setArrowType(Qt::RightArrow);
    showsReport_->setCheckable(true);
    showsReport_->setAutoRaise(true);
    showsReport_->setCursor(Qt::PointingHandCursor);
    layout.addWidget(showsReport_);
    preview_ = editor(QStringLiteral("preview"), this);
    preview_->setReadOnly(true);
    // setReadOnly() sets interaction flags of its own, so these must come after it. Keyboard
    // selection lets the text be copied without a mouse.
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed-width font at the size of the small text style. That style must be sized
    // in points: pointSizeF() gives -1 for a font sized in pixels.
    mono.setPointSizeF(Misure::font(Stile::didascalia).pointSizeF());
    preview_->setFont(mono);
    preview_->setFixedHeight(180);
    preview_->setContentsMargins(8, 8, 8, 8);
    preview_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    roundedField(*preview_, Sistema::secondario().conOpacita(0.06 / 0.5), false);
    // Matches the unchecked button. No toggled signal comes at the start, so the hidden state has
    // to be set by hand.
    preview_->setVisible(false);
    layout.addWidget(preview_);
    // The button is already in its new state when this runs, so on opening updatePreview() fills
    // the text. On folding it returns at once, and the old text stays hidden until the next
    // opening replaces it.
    connect(showsReport_, &QToolButton::toggled, this, [this](bool open) {
        showsReport_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        preview_->setVisible(open);
        updatePreview();
    });
}

// The note and the buttons.
void ReportProblemView::buildFooter(QVBoxLayout& layout) {
    note_ = label(QStringLiteral("note"), Stile::didascalia, Tavolozza::grigio(), this);
    layout.addWidget(note_);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Save Report…")), this);
    save_->setObjectName(QStringLiteral("saveReport"));
    // Made without a text: follow() names it "Not Now" after a sudden quit and "Cancel" otherwise.
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    send_ = new GraphiteProminentButton(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Send by Email…")), this);
    send_->setObjectName(QStringLiteral("sendByEmail"));
    hoverLift(*send_);
    for (QPushButton* button : {save_, cancel_}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(true);  // Return presses the focused one, else the view sends
    }
    buttons->addWidget(save_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);
    layout.addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, &ReportProblemView::save);
    connect(cancel_, &QPushButton::clicked, this, &ReportProblemView::cancel);
    connect(send_, &QPushButton::clicked, this, &ReportProblemView::send);
}

// Always 520 wide, and as tall as the layout asks but at least 420: a layout asking for 300 gives
// 520 by 420, one asking for 560 gives 520 by 560.
QSize ReportProblemView::sizeHint() const { return {520, std::max(420, QWidget::sizeHint().height())}; }

bool ReportProblemView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Opening a row or the preview grows the window; wrapped texts need more lines as it narrows.
    kit::seguiMinimoDelTesto(*this, *event, minimumFloor);
    return handled;
}

// Segment clicks, outside callers and reset() all come through here. follow() runs even when the
// kind is the same as before, and reset() relies on that to refresh the texts.
void ReportProblemView::setKind(BetaReport::Kind kind) {
    kind_ = kind;
    if (QAbstractButton* segment = kinds_->button(static_cast<int>(kind))) segment->setChecked(true);
    follow();
}

// Sets every text that depends on the crash, the kind, the message or the consent, whichever of
// them changed. A sudden quit outranks the kind: the question is then about the closing, the
// picker is hidden and the hint is the one for problems.
void ReportProblemView::follow() {
    const bool sudden = reporter_.crash().has_value();
    const bool idea = kind_ == BetaReport::Kind::idea;
    const QString name = QString::fromStdString(identity_.name);
    if (sudden) {
        symbol_->setSimbolo("exclamationmark.octagon.fill"_symbol, Tavolozza::rosso());
        title_->setText(kitText(QT_TRANSLATE_NOOP("VarneltKit", "%1 closed unexpectedly")).arg(name));
        line_->setText(kitText(QT_TRANSLATE_NOOP(
            "VarneltKit", "Last time the app quit suddenly. Sending the report helps find the cause.")));
        question_->setText(kitText(QT_TRANSLATE_NOOP("VarneltKit", "What were you doing when it closed?")));
    } else {
        symbol_->setSimbolo("ladybug.fill"_symbol, Tavolozza::grafite());
        title_->setText(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Report a Problem")));
        line_->setText(
            kitText(QT_TRANSLATE_NOOP("VarneltKit", "%1 is in beta. Every report helps make it better.")).arg(name));
        question_->setText(idea ? kitText(QT_TRANSLATE_NOOP("VarneltKit", "What would make it better?"))
                                : kitText(QT_TRANSLATE_NOOP("VarneltKit", "What happened?")));
    }
    kindPicker_->setVisible(!sudden);
    hint_->setText(
        idea && !sudden
            ? kitText(QT_TRANSLATE_NOOP("VarneltKit",
                                        "A missing command, a slow step, something that works better in another "
                                        "app: every note counts."))
            : kitText(QT_TRANSLATE_NOOP("VarneltKit",
                                        "What you did, what you expected, what you saw instead. The camera and "
                                        "the file type help too.")));
    const auto& context = reporter_.context();
    contextRow_->setVisible(context.has_value());
    context_->setText(context ? QString::fromStdString(*context) : QString());
    // All three must hold, and the order matters: the pointer is tested before it is used. If
    // consent is anything but true, the note says that nothing is sent by itself.
    const bool leavesByItself = sudden && crashReports_ && crashReports_->consent() == true;
    note_->setText(
        leavesByItself
            ? kitText(QT_TRANSLATE_NOOP("VarneltKit",
                                        "This report opens in your mail app, and you decide whether to send it. "
                                        "The technical crash report leaves by itself, as chosen in Settings."))
            : kitText(QT_TRANSLATE_NOOP("VarneltKit",
                                        "Nothing is sent by itself: the report opens in your mail app, and you "
                                        "decide whether to send it.")));
    cancel_->setText(sudden ? kitText(QT_TRANSLATE_NOOP("VarneltKit", "Not Now"))
                            : kitText(QT_TRANSLATE_NOOP("VarneltKit", "Cancel")));
    // The kind, the crash or the message may have changed what the report says, so an open preview
    // is made again.
    updatePreview();
}

// Nothing is cached: each call reads the comment, the checkbox and the kind again. An unset
// details function is passed over, since calling it would throw. A set one is asked even with the
// box unticked; the choice travels separately, as includesDetails.
BetaReport ReportProblemView::currentReport() const {
    BetaReport report =
        reporter_.report(comment_->toPlainText().toStdString(), details_ ? details_() : std::optional<std::string>());
    report.includesDetails = includesDetails_->isChecked();
    report.kind = kind_;
    return report;
}

void ReportProblemView::updatePreview() {
    // The preview is made only while it shows; opening it makes it afresh.
    if (!showsReport_->isChecked()) return;
    const QString text = QString::fromStdString(currentReport().text());
    // Setting the text moves the cursor and the scroll position back to the start and drops the
    // selection, so an unchanged text is left alone.
    if (preview_->toPlainText() != text) preview_->setPlainText(text);
}

// The window stays open, so the same report can still be mailed afterwards.
void ReportProblemView::save() { reporter_.save(currentReport()); }

// Closes only when mail() returns true; otherwise the form stays with everything typed in it.
// Closing hides the view, and hideEvent() then clears it, so the report must be made before that.
void ReportProblemView::send() {
    if (reporter_.mail(currentReport())) window()->close();
}

// Clears nothing itself: closing leads to hideEvent(), so the window's own close button has the
// same effect.
void ReportProblemView::cancel() { window()->close(); }

// Gets only the keys the focused widget did not take: Return in the comment is typed there as a
// new line. The Enter key of the number pad carries KeypadModifier, hence the second test; with
// Ctrl, Shift or Alt the key goes on to the base class.
void ReportProblemView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // A click instead of a direct send(), so a disabled button would also stop the key.
            send_->click();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            cancel_->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void ReportProblemView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A closed window, not a minimised one.
    if (event->spontaneous()) return;
    // Goes before reset(), which ends in follow(): in the other order the texts would be written
    // for the crash and message about to be forgotten.
    reporter_.forget();
    reset();
}

// Run by the constructor and at each real hide. Unchecking showsReport_ also folds the preview
// through its toggled handler, and since setKind() comes after it, follow() makes no report for a
// preview nobody sees.
void ReportProblemView::reset() {
    comment_->clear();
    includesDetails_->setChecked(true);
    showsReport_->setChecked(false);
    setKind(BetaReport::Kind::problem);
}

}  // namespace varnelt
