/*
 * Builds the settings form as a column of framed sections and connects each control straight to
 * the object that keeps its value. The language and confirmation choices go to the user defaults
 * and are synced at once, while the update controls talk to the updater and follow its signals.
 * Each control is given its starting value before its own handler is connected, so building the
 * form writes nothing back through those handlers. The language section must be built before
 * updateRelaunchRow() runs, because that method uses the row created there. The accent colour is
 * set at construction and renewed on palette changes.
 */
#include "settings_window/settings_view.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui_kit/appearance.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {
namespace {

// Reading and writing the checkbox share this key; changing its text would leave settings already
// saved under the old one unread.
const QString alwaysConfirmKey = QStringLiteral("alwaysConfirm");

// One section of the grouped form: a rounded panel without header or footer.
QFrame* section(QWidget* parent, const QString& name, QVBoxLayout*& inner) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    // The frame owns this layout. It is handed back through inner for the caller to fill, so the
    // caller's pointer may start as null.
    inner = new QVBoxLayout(frame);
    inner->setContentsMargins(12, 10, 12, 10);
    inner->setSpacing(8);
    return frame;
}

kit::Etichetta* secondary(const QString& value, const QFont& font, QWidget* parent) {
    auto* label = new kit::Etichetta(value, font, Tavolozza::secondario(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The two language names are left untranslated, so their readers can recognise them whatever
// language is running. A value outside the three cases gives an empty title.
QString languageTitle(AppLanguage language) {
    switch (language) {
    case AppLanguage::system: return SettingsView::tr("Same as the system");
    case AppLanguage::english: return QStringLiteral("English");
    case AppLanguage::italian: return QStringLiteral("Italiano");
    }
    return {};
}

}  // namespace

// language_ is read from the defaults before the body runs, since the picker's starting row and
// the relaunch notice both depend on it.
SettingsView::SettingsView(AppUpdater& updater, UserDefaults& defaults, RowFactory crashReports, QWidget* parent)
    : QWidget(parent), updater_(updater), defaults_(defaults), language_(AppLanguage::stored(defaults)) {
    setObjectName(QStringLiteral("SettingsView"));
    setFixedWidth(540);
    takeGraphiteAccent();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    buildLanguageSection(*layout);
    buildConfirmationSection(*layout);
    buildUpdatesSection(*layout);
    // Without a factory the whole section is left out, frame included.
    if (crashReports) buildCrashReportsSection(*layout, crashReports);
    layout->addStretch(1);
    // Called once here as well as on each change, so a language chosen earlier but not yet running
    // can show its notice as soon as the form opens.
    updateRelaunchRow();
}

// Language, with the notice to reopen, and appearance.
void SettingsView::buildLanguageSection(QVBoxLayout& layout) {
    const QFont callout = Misure::font(Misure::Stile::richiamo);
    QVBoxLayout* rows = nullptr;
    layout.addWidget(section(this, QStringLiteral("SettingsView.language"), rows));
    auto* languageRow = new QHBoxLayout;
    auto* languageLabel = new QLabel(tr("Language"), this);
    languagePicker_ = new QComboBox(this);
    languagePicker_->setObjectName(QStringLiteral("SettingsView.languagePicker"));
    languagePicker_->setAccessibleName(tr("Language"));
    languageLabel->setBuddy(languagePicker_);
    // The items go in following the order of all(), which lets a row number serve as an index into
    // it, both for the starting row and in the change handler. The text's length is passed along
    // because its data is not assumed to end in a null.
    for (AppLanguage language : AppLanguage::all())
        languagePicker_->addItem(languageTitle(language),
                                 QString::fromUtf8(language.text().data(), qsizetype(language.text().size())));
    // A language missing from all() gives an index one past the last row, which leaves the picker
    // with nothing selected.
    languagePicker_->setCurrentIndex(
        int(std::find(AppLanguage::all().begin(), AppLanguage::all().end(), language_) - AppLanguage::all().begin()));
    languageRow->addWidget(languageLabel);
    languageRow->addWidget(languagePicker_, 1);
    rows->addLayout(languageRow);

    relaunchRow_ = new QWidget(this);
    relaunchRow_->setObjectName(QStringLiteral("SettingsView.relaunchRow"));
    auto* notice = new QHBoxLayout(relaunchRow_);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(12);
    auto* noticeText =
        secondary(tr("Varnelt Rivodi reopens to change language. The global and the projects stay as they are."),
                  callout, relaunchRow_);
    noticeText->setObjectName(QStringLiteral("SettingsView.relaunchNotice"));
    auto* reopen = new QPushButton(tr("Reopen Now"), relaunchRow_);
    reopen->setObjectName(QStringLiteral("SettingsView.reopenNow"));
    notice->addWidget(noticeText, 1, Qt::AlignVCenter);
    notice->addWidget(reopen, 0, Qt::AlignVCenter);
    rows->addWidget(relaunchRow_);
    // relaunch is looked up at the click, not now, so it can be replaced after construction. An
    // empty function makes the button do nothing.
    connect(reopen, &QPushButton::clicked, this, [this] {
        if (relaunch) relaunch();
    });

    auto* appearance = new AspettoPicker(Aspetto::system, defaults_, this);
    appearance->setObjectName(QStringLiteral("SettingsView.appearance"));
    rows->addWidget(appearance);

    // Connected after the starting row is set, so that step does not store the language again. The
    // index is -1 when nothing is selected; testing that first keeps the cast to an unsigned type
    // from turning it into a huge number.
    connect(languagePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && std::size_t(index) < AppLanguage::all().size())
            setLanguage(AppLanguage::all()[std::size_t(index)]);
    });
}

void SettingsView::buildConfirmationSection(QVBoxLayout& layout) {
    const QFont caption = Misure::font(Misure::Stile::didascalia);
    QVBoxLayout* rows = nullptr;
    layout.addWidget(section(this, QStringLiteral("SettingsView.confirmation"), rows));
    alwaysConfirm_ = new QCheckBox(tr("Always ask before writing"), this);
    alwaysConfirm_->setObjectName(QStringLiteral("SettingsView.alwaysConfirm"));
    // A setting not yet stored counts as off.
    alwaysConfirm_->setChecked(defaults_.boolValue(alwaysConfirmKey).value_or(false));
    connect(alwaysConfirm_, &QCheckBox::toggled, this, [this](bool on) {
        defaults_.setValue(alwaysConfirmKey, on);
        defaults_.sync();
    });
    // The checkbox was made with the view as parent; adding it to the section's layout moves it
    // under the frame, as happens with the other sections' controls.
    rows->addWidget(alwaysConfirm_);
    rows->addWidget(secondary(tr("Off: when applying only fills empty fields, Rivodi writes right away and offers "
                                 "Undo. If something would be replaced or cleared, or required fields are missing, "
                                 "it always asks first."),
                              caption, this));
}

void SettingsView::buildUpdatesSection(QVBoxLayout& layout) {
    const QFont caption = Misure::font(Misure::Stile::didascalia);
    QVBoxLayout* rows = nullptr;
    layout.addWidget(section(this, QStringLiteral("SettingsView.updates"), rows));
    auto* updateRow = new QHBoxLayout;
    checksAutomatically_ = new QCheckBox(tr("Check for updates automatically"), this);
    checksAutomatically_->setObjectName(QStringLiteral("SettingsView.checksAutomatically"));
    checksAutomatically_->setChecked(updater_.checksAutomatically());
    connect(checksAutomatically_, &QCheckBox::toggled, this, [this](bool on) { updater_.setChecksAutomatically(on); });
    // The updater can change this setting too. Blocking the checkbox's signals while it catches up
    // keeps toggled from sending the same value back to the updater.
    connect(&updater_, &AppUpdater::checksAutomaticallyChanged, checksAutomatically_, [this](bool on) {
        const QSignalBlocker blocker(checksAutomatically_);
        checksAutomatically_->setChecked(on);
    });
    checkNow_ = new QPushButton(tr("Check Now"), this);
    checkNow_->setObjectName(QStringLiteral("SettingsView.checkNow"));
    // The signal reports later changes, so the state at this moment has to be read separately.
    checkNow_->setEnabled(updater_.canCheck());
    connect(&updater_, &AppUpdater::canCheckChanged, checkNow_, &QPushButton::setEnabled);
    connect(checkNow_, &QPushButton::clicked, this, [this] { updater_.checkFromMenu(); });
    updateRow->addWidget(checksAutomatically_);
    updateRow->addStretch(1);
    updateRow->addWidget(checkNow_);
    rows->addLayout(updateRow);
    rows->addWidget(secondary(tr("Once a day Varnelt Rivodi looks for a new version and offers to install it. Only "
                                 "the version number is read: nothing about you or your photos is sent. Without "
                                 "internet nothing stops: everything else works offline."),
                              caption, this));
}

// The application's crash-reports toggle.
void SettingsView::buildCrashReportsSection(QVBoxLayout& layout, const RowFactory& crashReports) {
    QVBoxLayout* rows = nullptr;
    layout.addWidget(section(this, QStringLiteral("SettingsView.crashReports"), rows));
    // The factory may return null; the frame then stays in the form without a row.
    if (QWidget* row = crashReports(this)) rows->addWidget(row);
}

// The form's controls take graphite as their accent, the one of the appearance shown now.
void SettingsView::takeGraphiteAccent() {
    const QColor graphite = Tavolozza::grafite().per(*this);
    // setPalette() triggers another PaletteChange, which leads back here through changeEvent(). On
    // that second pass the colour already matches, and this return ends the loop.
    if (palette().color(QPalette::Highlight) == graphite) return;
    QPalette accent = palette();
    accent.setColor(QPalette::Highlight, graphite);
    setPalette(accent);
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) takeGraphiteAccent();
}

// language_ is set first because updateRelaunchRow() reads it. The running interface keeps its
// language; the choice is stored and the notice brought up to date.
void SettingsView::setLanguage(AppLanguage language) {
    language_ = language;
    AppLanguage::apply(language, defaults_);
    defaults_.sync();
    updateRelaunchRow();
}

// The answer is worked out afresh from the current choice, so a later choice can hide the row
// again as well as show it.
void SettingsView::updateRelaunchRow() {
    relaunchRow_->setVisible(
        language_.needsRelaunch(AppLanguage::runningLanguage(), AppLanguage::preferredLanguages()));
}

}  // namespace varnelt
