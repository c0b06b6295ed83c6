/*
 * Edits one metadata field of the template: its value, its write mode and, in a project, the way
 * back to the global. The constructor creates one of three value editors (picker, long text or
 * line) and the mode menu; update then brings the rule from the model into them. User changes go
 * the other way, through setValue and setMode, which wrap a library change in the panel's edit
 * function. Programmatic changes must not look like user edits, so update relies on signal
 * blockers and on signals that only user actions emit. The last rule, shown text and mode are kept
 * for the placeholder and the colours.
 */
#include "template_panel/field_editor.hpp"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <algorithm>
#include <utility>
#include <vector>

#include "template_panel/draft_text_field.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "workspace/field_catalogue.hpp"
#include "workspace/template_changes.hpp"

namespace varnelt {

using workspace::CreditModel;

namespace {

// The return after the switch covers a value that matches no case, with the same symbol the button
// shows for a default mode.
std::string_view modeSymbol(WriteMode mode) {
    switch (mode) {
    case WriteMode::replace: return "arrow.triangle.2.circlepath"_symbol;
    case WriteMode::ifEmpty: return "circle.dashed"_symbol;
    case WriteMode::add: return "plus"_symbol;
    case WriteMode::clear: return "xmark"_symbol;
    }
    return "ellipsis.circle"_symbol;
}

// The symbol's side in logical pixels, and the number of lines a long text grows to before it
// scrolls.
constexpr int kSymbolSize = 16;
constexpr int kMaxLines = 4;

}  // namespace

QString writeModeName(WriteMode mode) {
    switch (mode) {
    case WriteMode::replace: return FieldEditor::tr("Replace");
    case WriteMode::ifEmpty: return FieldEditor::tr("Only if empty");
    case WriteMode::add: return FieldEditor::tr("Add");
    case WriteMode::clear: return FieldEditor::tr("Clear");
    }
    return {};
}

// ---- ModeButton

ModeButton::ModeButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("How to Write"));
    setCursor(Qt::PointingHandCursor);
}

QFont ModeButton::badgeFont() const { return Misure::font(Misure::Stile::didascalia, QFont::Medium); }

void ModeButton::show(WriteMode mode, bool isDefault, bool inherited) {
    // An empty tooltip means nothing has been shown yet, so the first call goes through even if
    // its arguments equal the initial state.
    if (mode_ == mode && isDefault_ == isDefault && inherited_ == inherited && !toolTip().isEmpty()) return;
    mode_ = mode;
    isDefault_ = isDefault;
    inherited_ = inherited;
    setToolTip(writeModeName(mode));
    // The size hint depends on the mode's name, so the layout has to ask for it again; a repaint
    // alone would leave the old width.
    updateGeometry();
    update();
}

// Must agree with paintEvent. A default mode takes a 16 + 6 = 22 pixel square. Otherwise the name
// gets 12 pixels of padding and 2 for the inset of the painted area: a name 40 wide and 13 high
// gives 40 + 14 = 54 by max(15, 16) + 4 = 20.
QSize ModeButton::sizeHint() const {
    if (isDefault_) return {kSymbolSize + 6, kSymbolSize + 6};
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(writeModeName(mode_)) + 12 + 2, std::max(metrics.height() + 2, kSymbolSize) + 4};
}

// Paints everything itself, without the base class: first the focus ring, then either the pale
// symbol of a default mode or the capsule with the mode's name.
void ModeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    }
    if (isDefault_) {
        const QColor tertiary = Sistema::primario().conOpacita(underMouse() ? 0.55 : 0.3).per(*this);
        const QPixmap symbol = Icons::tinted("ellipsis.circle", tertiary, kSymbolSize);
        // A pixmap's size is in device pixels: 32 at a ratio of 2 is 16 logical pixels. Centring
        // with the raw size would shift the symbol on dense screens.
        const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        painter.drawPixmap(QPointF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2),
                           symbol);
        return;
    }
    const bool clears = mode_ == WriteMode::clear;
    const QFont font = badgeFont();
    const QFontMetrics metrics(font);
    const QString name = writeModeName(mode_);
    const QSizeF badge(metrics.horizontalAdvance(name) + 12, metrics.height() + 2);
    const QRectF capsule(area.center().x() - badge.width() / 2, area.center().y() - badge.height() / 2, badge.width(),
                         badge.height());
    painter.setPen(Qt::NoPen);
    // Clear stands out in red; the badge of the other modes is a quiet grey.
    painter.setBrush(clears ? Tavolozza::rossoVelo().per(*this) : Tavolozza::gesso().per(*this));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // Clear keeps its red ink even when it is inherited; only the other modes turn paler for an
    // inherited mode.
    const QColor ink = clears       ? Tavolozza::rossoScritta().per(*this)
                       : inherited_ ? Tavolozza::secondario().per(*this)
                                    : Tavolozza::inchiostro().per(*this);
    painter.setPen(ink);
    painter.setFont(font);
    painter.drawText(capsule, Qt::AlignCenter, name);
}

// ---- FieldEditor

FieldEditor::FieldEditor(IPTCField field, bool isProject, CreditModel& model, PanelEdit edit, QWidget* parent)
    : QWidget(parent),
      field_(field),
      isProject_(isProject),
      model_(model),
      edit_(std::move(edit)),
      current_(WriteMode::defaultMode(field)) {
    const QString name = QString::fromStdString(std::string(toText(field)));
    // Set first, since the names of the child widgets are built from it.
    setObjectName(QStringLiteral("FieldEditor.") + name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QString title = QString::fromStdString(workspace::localizedTitle(field));
    title_ = new QLabel(title, this);
    title_->setFixedWidth(kTitleWidth);
    title_->setWordWrap(true);
    layout->addWidget(title_);

    // Has to run before the alignment is chosen below, because it decides whether there is a long
    // text.
    QWidget* editor = makeValueEditor();
    editor->setObjectName(objectName() + QStringLiteral(".editor"));
    editor->setAccessibleName(title);
    title_->setBuddy(editor);
    layout->addWidget(editor, 1);
    // One-line editors centre their row; a long text's title and menu stay by its first line.
    const Qt::Alignment edge = long_ ? Qt::AlignTop : Qt::AlignVCenter;
    layout->setAlignment(title_, edge);

    required_ = new kit::Simbolo("asterisk", Tavolozza::grigio(), 11, this);
    required_->setObjectName(objectName() + QStringLiteral(".required"));
    required_->setAccessibleName(tr("Required"));
    required_->hide();
    layout->addWidget(required_, 0, edge);

    buildModeMenu();
    layout->addWidget(mode_, 0, edge);
}

// A picker for a field of choices, a growing text for a long one, else a line; each saves as
// the user changes it.
QWidget* FieldEditor::makeValueEditor() {
    // The status is tested by itself because buildPicker takes its entries from the list of
    // statuses, not from the field's choices.
    if (field_ == IPTCField::copyrightStatus || workspace::choices(field_)) {
        picker_ = new QComboBox(this);
        // The inspector is narrow: the closed picker may elide, its list shows every title whole.
        picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker_->setMinimumContentsLength(8);
        picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The activated signal comes only from the user's choice, not from setCurrentIndex. The
        // item's data, not its title, is saved; the "—" entry has empty data and so removes the
        // value.
        connect(picker_, &QComboBox::activated, this,
                [this](int index) { setValue(picker_->itemData(index).toString().toStdString()); });
        return picker_;
    }
    if (workspace::isLongText(field_)) {
        long_ = new QPlainTextEdit(this);
        // Tab moves on to the next control, as in the one-line fields.
        long_->setTabChangesFocus(true);
        long_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        long_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        long_->document()->setDocumentMargin(2);
        // Set from the model under a signal blocker; any change that gets through is the user's.
        connect(long_, &QPlainTextEdit::textChanged, this, [this] { setValue(long_->toPlainText().toStdString()); });
        // Follows the laid-out size and not just the text, so a wrap caused by a narrower panel
        // changes the height too.
        connect(long_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &FieldEditor::fitLines);
        fitLines();
        return long_;
    }
    line_ = new QLineEdit(this);
    connect(line_, &QLineEdit::textEdited, this, [this](const QString& text) { setValue(text.toStdString()); });
    return line_;
}

// The mode button's menu: the write modes the field allows, and "Back to the Global" in a project.
void FieldEditor::buildModeMenu() {
    mode_ = new ModeButton(this);
    mode_->setObjectName(objectName() + QStringLiteral(".mode"));
    menu_ = new QMenu(mode_);
    menu_->setObjectName(objectName() + QStringLiteral(".menu"));
    menu_->addSection(tr("Write"));
    modes_ = new QActionGroup(menu_);
    modes_->setExclusive(true);
    for (const WriteMode mode : WriteMode::allowed(field_)) {
        // A click emits triggered, but setChecked in update does not, so ticking the current mode
        // there is not taken for an edit.
        QAction* action = menu_->addAction(Icons::icon(modeSymbol(mode)), writeModeName(mode));
        action->setCheckable(true);
        action->setData(static_cast<int>(mode.value));
        modes_->addAction(action);
        connect(action, &QAction::triggered, this, [this, mode] { setMode(mode); });
    }
    // Only a project has a global to go back to; update tests the action before it uses it.
    if (isProject_) {
        menu_->addSeparator();
        back_ = menu_->addAction(tr("Back to the Global"));
        back_->setObjectName(objectName() + QStringLiteral(".back"));
        connect(back_, &QAction::triggered, this, [this] { edit_([this] { model_.resetFieldToGlobal(field_); }); });
    }
    mode_->setMenu(menu_);
    // The function reads the current mode whenever it is called, so it does not hold on to the
    // mode of this moment.
    kit::unElemento(*mode_, QAccessible::ButtonMenu, [this] { return writeModeName(current_); });
}

QWidget* FieldEditor::textEditor() const {
    if (line_) return line_;
    return long_;
}

// An inherited value comes first, so a project's empty field shows what will apply. The result
// depends on the rule, the shown text and the mode, so update sets all three before it asks.
QString FieldEditor::placeholder() const {
    if (isProject_ && !rule_.value && !shown_.empty()) return QString::fromStdString(shown_);
    if (current_ == WriteMode::clear) return tr("Emptied in the photos");
    return tr("Empty: left as it is");
}

// Call whenever the model changes. The shown text is the rule's own value, else in a project the
// resolved one, else empty. With no own value and "Studio" resolved from the global, a line stays
// empty and has "Studio" as its placeholder.
void FieldEditor::update(const FieldRule& rule, const ResolvedRule* resolved, bool isRequired) {
    rule_ = rule;
    ownValue_ = rule.value.has_value();
    if (rule.value) shown_ = *rule.value;
    else if (isProject_ && resolved) shown_ = resolved->value;
    else shown_.clear();
    // A rule with a mode and no text resolves to nothing, yet its mode is what the user chose.
    std::optional<WriteMode> chosen = rule.mode;
    // The rule's own mode wins, then the global's in a project, then the field's default. This
    // chain counts only when there is no resolved rule, and its result still passes through
    // effective for this field.
    if (!chosen && isProject_) chosen = model_.library().global.layer.rule(field_).mode;
    current_ =
        resolved ? resolved->mode : WriteMode::effective(chosen.value_or(WriteMode::defaultMode(field_)), field_);

    if (picker_) {
        buildPicker();
    } else {
        const QString own = QString::fromStdString(rule.value.value_or(std::string()));
        if (line_) {
            // While the user types, the model hands back the same text; leaving it alone keeps the
            // cursor where it is.
            if (line_->text() != own) {
                const QSignalBlocker quiet(line_);
                line_->setText(own);
            }
            if (line_->placeholderText() != placeholder()) line_->setPlaceholderText(placeholder());
        } else if (long_) {
            if (long_->toPlainText() != own) {
                // Without the blocker, textChanged would send the model's own text back to it as a
                // user's edit.
                const QSignalBlocker quiet(long_);
                long_->setPlainText(own);
                fitLines();
            }
            if (long_->placeholderText() != placeholder()) long_->setPlaceholderText(placeholder());
        }
    }

    required_->setVisible(isRequired);
    if (isRequired) {
        // Tests the shown text, so a value inherited from the global counts as present and the
        // asterisk stays grey.
        const bool empty = shown_.empty();
        required_->setSimbolo("asterisk", empty ? Tavolozza::ambra() : Tavolozza::grigio());
        required_->setToolTip(empty ? tr("Required for this job type, and empty here: the photos must already have it.")
                                    : tr("Required for this job type"));
    }

    // The first flag compares modes and does not ask who chose them: a mode picked by hand that
    // equals the default also shows as the plain symbol.
    mode_->show(current_, current_ == WriteMode::defaultMode(field_), isProject_ && !rule.mode);
    for (QAction* action : modes_->actions())
        action->setChecked(action->data().toInt() == static_cast<int>(current_.value));
    if (back_) back_->setEnabled(!rule.isEmpty());
}

// Works from the shown text, so an inherited value is selected too. It builds the wanted entries
// first and touches the picker only where they differ.
void FieldEditor::buildPicker() {
    std::vector<std::pair<QString, QString>> options;  // shown, stood for
    int selected = 0;
    if (field_ == IPTCField::copyrightStatus) {
        // A missing or unreadable status is shown as unknown.
        const auto status = workspace::copyrightStatusFromRaw(shown_).value_or(workspace::CopyrightStatus::unknown);
        for (const auto each : workspace::allCopyrightStatuses()) {
            if (each == status) selected = static_cast<int>(options.size());
            options.emplace_back(QString::fromStdString(workspace::statusName(each)),
                                 QString::fromUtf8(workspace::rawValue(each)));
        }
    } else {
        options.emplace_back(QStringLiteral("—"), QString());
        // An empty value belongs to the "—" entry at index 0 and must not be added as a foreign
        // one. With three choices at 1 to 3, a value not among them is added at index 4 and
        // selected.
        bool known = shown_.empty();
        const auto vocabulary = workspace::choices(field_).value_or(std::vector<workspace::FieldChoice>{});
        for (const auto& choice : vocabulary) {
            if (choice.uri == shown_) {
                selected = static_cast<int>(options.size());
                known = true;
            }
            options.emplace_back(QString::fromStdString(choice.title), QString::fromStdString(choice.uri));
        }
        // A value written elsewhere stays visible and selected.
        if (!known) {
            selected = static_cast<int>(options.size());
            options.emplace_back(QString::fromStdString(shown_), QString::fromStdString(shown_));
        }
    }
    const QSignalBlocker quiet(picker_);
    // Compares count, titles and data, so an unchanged list is not cleared and filled again at an
    // update.
    bool same = picker_->count() == static_cast<int>(options.size());
    for (int i = 0; same && i < picker_->count(); ++i)
        same = picker_->itemText(i) == options[i].first && picker_->itemData(i).toString() == options[i].second;
    if (!same) {
        picker_->clear();
        for (const auto& [shown, value] : options) picker_->addItem(shown, value);
    }
    if (picker_->currentIndex() != selected) picker_->setCurrentIndex(selected);
    colourPicker();
}

void FieldEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The picker's own text colour was taken from the palette before the switch.
    if (event->type() == QEvent::PaletteChange && picker_) colourPicker();
}

void FieldEditor::colourPicker() {
    // An inherited value shows grey.
    QPalette colours = picker_->palette();
    // The normal ink comes from this widget's palette, because the picker's own may still hold the
    // grey set here earlier.
    const QColor ink = isProject_ && !rule_.value ? Tavolozza::grigio().per(*this) : palette().color(QPalette::Text);
    if (colours.color(QPalette::ButtonText) != ink) {
        colours.setColor(QPalette::ButtonText, ink);
        colours.setColor(QPalette::Text, ink);
        picker_->setPalette(colours);
    }
}

// Typing never waits for the disk: the model shows the value at once and saves it behind.
void FieldEditor::setValue(const std::string& text) {
    const workspace::TemplateScope scope = model_.scope();
    const IPTCField field = field_;
    // An empty text is passed on as no value, which update reads as nothing of its own: a
    // project's field then shows the inherited text again.
    std::optional<std::string> value = text.empty() ? std::nullopt : std::optional(text);
    edit_([&] {
        // This inner function owns copies of the scope, field and value, so it stays valid if the
        // model keeps it, and a later change of scope cannot redirect it. The outer one refers to
        // locals and moves the value out, so the panel's edit function has to run it before
        // returning, and only once.
        model_.updateLibraryLater([scope, field, value = std::move(value)](CreditLibrary& library) {
            CreditModel::changeScopeLayer(library, scope,
                                          [&](CreditLayer& layer) { workspace::setRuleValue(layer, field, value); });
        });
    });
}

void FieldEditor::setMode(WriteMode mode) {
    // Taken now, as in setValue, so the mode goes to the template that was being edited when it
    // was chosen.
    const workspace::TemplateScope scope = model_.scope();
    const IPTCField field = field_;
    edit_([&] {
        model_.updateLibraryLater([scope, field, mode](CreditLibrary& library) {
            CreditModel::changeScopeLayer(library, scope,
                                          [&](CreditLayer& layer) { workspace::setRuleMode(layer, field, mode); });
        });
    });
}

void FieldEditor::fitLines() {
    if (!long_) return;
    // A plain text document's layout gives its height in lines, not pixels, with wrapped lines
    // counted. Six lines are held to 4; at a line spacing of 17 and a document margin of 2 that
    // makes 4 * 17 + 4 + 2 = 74 pixels, plus the frame.
    const int lines =
        std::clamp(static_cast<int>(long_->document()->documentLayout()->documentSize().height()), 1, kMaxLines);
    const QMargins frame = long_->contentsMargins();
    const int height = lines * long_->fontMetrics().lineSpacing() +
                       static_cast<int>(2 * long_->document()->documentMargin()) + frame.top() + frame.bottom() + 2;
    // Fixing the height can lay the text out again and lead back here, so nothing is done once it
    // fits. The minimum is compared too, because the height may match by chance before it was ever
    // fixed.
    if (long_->height() != height || long_->minimumHeight() != height) long_->setFixedHeight(height);
}

}  // namespace varnelt
