/*
 * Turns requests from the windows into Qt dialogs, message boxes and D-Bus calls, and brings the
 * desktop's settings back. The file choosers each configure a dialog and pass it to one shared
 * function, which blocks in a nested event loop until the user is done; message boxes block in the
 * same way. Revealing files and reading settings are asynchronous and end in watcher callbacks, so
 * they need a running event loop. First reads and later change signals meet in one method, which
 * emits only when a derived answer flips, and a last function passes those answers to the kit's
 * global appearance and motion state.
 */
#include "ui_kit/desktop.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include "platform/file_url.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/kit_text.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "ui_kit/window_keys.hpp"

namespace varnelt {
namespace {

// This and textOf() use Qt's paired file name conversions rather than assuming UTF-8, so a path
// shown in a dialog comes back as the bytes that file calls expect.
std::filesystem::path pathOf(const QString& file) {
    return std::filesystem::path(QFile::encodeName(file).toStdString());
}

QString textOf(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Qt's Italian catalogue lacks the names its file model gives in the type column: ours has them,
// under Qt's own context. The markers keep them in our catalogue when it is refreshed.
[[maybe_unused]] constexpr const char* fileTypeNames[][2] = {
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Folder", "All other platforms"),
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Drive", ""),
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Unknown", ""),
};

// Qt's file model writes dates and sizes in the system's locale; the dialog shows them in the
// program's (the default locale), as every other date of ours.
class ProgramLocaleFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the display text of column 3 (date) and column 1 (size) is replaced. Folders keep what
    // the model gives for their size, and every other role or column passes through. If the source
    // is not a QFileSystemModel, the proxy changes nothing.
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && files && index.isValid()) {
            // The file model understands only its own indexes, so the proxy's index must be mapped
            // before asking for a date or size.
            const QModelIndex source = mapToSource(index);
            if (index.column() == 3) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
            if (index.column() == 1 && !files->isDir(source)) return QLocale().formattedDataSize(files->size(source));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Qt sizes the detail view's columns for short English titles and values: each column takes
// the width of its title ("Dimensione") and, but for the name, of what it shows ("JPEG Image",
// a date), never narrower than the user made it. The name gives up what it does not need so
// that the others fit in the view.
void fitColumns(QFileDialog& dialog) {
    for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
        QHeaderView* header = view->header();
        const QAbstractItemView& items = *view;  // where the contents' width is public
        int others = 0;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section)) continue;
            int wanted = header->sectionSizeHint(section);
            if (section > 0) wanted = std::max(wanted, items.sizeHintForColumn(section));
            // Sections are only ever widened here, which is what preserves a width the user has
            // enlarged.
            if (header->sectionSize(section) < wanted) header->resizeSection(section, wanted);
            if (section > 0) others += header->sectionSize(section);
        }
        if (header->count() == 0 || header->isSectionHidden(0)) continue;
        const int name = std::max(header->sectionSizeHint(0), items.sizeHintForColumn(0));
        // The name gets what the others leave, but never less than it needs. With a viewport of
        // 600, others taking 350 and a name needing 180, a name column of 400 shrinks to 250; if
        // the others took 500, it would shrink to 180.
        const int room = std::max(view->viewport()->width() - others, name);
        if (header->sectionSize(0) > room) header->resizeSection(0, room);
    }
}

// A dialog of ours, configured by the caller and run modal; the chosen files, or none.
QStringList run(QFileDialog& dialog, const QString& prompt, const QString& message, const std::filesystem::path& start,
                const QString& proposedName = {}) {
    // A desktop's own dialog ignores it.
    auto* columns = new ProgramLocaleFileColumns(&dialog);
    // A dialog drawn by Qt makes its own file model the proxy's source here, so this must come
    // before sourceModel() is asked for below.
    dialog.setProxyModel(columns);
    if (!prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, prompt);
    if (!message.isEmpty()) dialog.setWindowTitle(dialogTitle(message));
    // Without a starting folder the dialog opens in the user's home.
    dialog.setDirectory(start.empty() ? QDir::homePath() : textOf(start));
    if (!proposedName.isEmpty()) dialog.selectFile(proposedName);
    // Once shown, and again when a folder has been read and its rows are in.
    QTimer::singleShot(0, &dialog, [&dialog] { fitColumns(dialog); });
    // The cast gives null when the proxy has no file model, and there is then nothing to follow.
    // The lambdas hold a reference to the caller's local dialog; naming the dialog as context
    // drops them when it is destroyed. The zero timer puts the fitting off until control returns
    // to the event loop.
    if (auto* files = qobject_cast<QFileSystemModel*>(columns->sourceModel()))
        QObject::connect(files, &QFileSystemModel::directoryLoaded, &dialog,
                         [&dialog] { QTimer::singleShot(0, &dialog, [&dialog] { fitColumns(dialog); }); });
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

// The extensions of a name filter: "Projects (*.json *.JSON)" gives "json", "JSON".
QStringList filterExtensions(const QString& nameFilter) {
    QStringList out;
    // The last pair of parentheses counts, since the description may hold some too: "Data (old)
    // (*.json)" gives "json". Without a pair the list is empty, which callers treat as having no
    // extension to add.
    const qsizetype open = nameFilter.lastIndexOf(u'(');
    const qsizetype close = nameFilter.lastIndexOf(u')');
    if (open < 0 || close < open) return out;
    // Only plain "*." patterns yield an extension: "*.tar.gz" gives "tar.gz", while "*" and "*.*"
    // give nothing because they name no particular ending.
    for (const QString& pattern : nameFilter.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts))
        if (pattern.startsWith(QStringLiteral("*.")) && pattern.size() > 2 && pattern.indexOf(u'*', 2) < 0)
            out << pattern.mid(2);
    return out;
}

// The URL text is parsed as already encoded, so its percent escapes are kept and not escaped a
// second time.
QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromEncoded(QByteArray::fromStdString(FileURL::fromPath(path)), QUrl::StrictMode);
}

// The change subscription and the reads share the service, path and interface names; the
// namespaces after them are also what take() compares, so a reply and a signal for one setting end
// in the same branch.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceSpace = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kdeGlobals = QStringLiteral("org.kde.kdeglobals.KDE");

// The portal's Read answers a variant inside a variant (older versions nest once more).
QVariant unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

std::optional<std::filesystem::path> WidgetFileDialogs::chooseFolder(const QString& prompt, const QString& message,
                                                                     const std::filesystem::path& start) {
    // The parent is held in a QPointer: if that window is already gone, the dialog simply has no
    // parent.
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QStringList chosen = run(dialog, prompt, message, start);
    if (chosen.isEmpty()) return std::nullopt;
    return pathOf(chosen.front());
}

std::vector<std::filesystem::path> WidgetFileDialogs::chooseFiles(const QString& prompt, const QString& message,
                                                                  const QStringList& nameFilters,
                                                                  const std::filesystem::path& start) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (!nameFilters.isEmpty()) dialog.setNameFilters(nameFilters);
    std::vector<std::filesystem::path> paths;
    // A cancelled dialog returns an empty list, so the loop does not run and the caller gets an
    // empty vector.
    for (const QString& file : run(dialog, prompt, message, start)) paths.push_back(pathOf(file));
    return paths;
}

std::optional<std::filesystem::path> WidgetFileDialogs::chooseFile(const QString& prompt, const QString& message,
                                                                   const QStringList& nameFilters,
                                                                   const std::filesystem::path& start) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!nameFilters.isEmpty()) dialog.setNameFilters(nameFilters);
    const QStringList chosen = run(dialog, prompt, message, start);
    if (chosen.isEmpty()) return std::nullopt;
    return pathOf(chosen.front());
}

std::optional<std::filesystem::path> WidgetFileDialogs::chooseSaveLocation(const QString& proposedName,
                                                                           const QString& message,
                                                                           const std::filesystem::path& start,
                                                                           const QString& nameFilter) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!nameFilter.isEmpty()) {
        dialog.setNameFilter(nameFilter);
        const QStringList suffixes = filterExtensions(nameFilter);
        // The first extension is the one added, here and in withFilterExtension(), so the order of
        // patterns in the filter matters: "Projects (*.json *.JSON)" gives "json".
        if (!suffixes.isEmpty()) dialog.setDefaultSuffix(suffixes.front());
    }
    QStringList chosen = run(dialog, QString(), message, start, proposedName);
    if (chosen.isEmpty()) return std::nullopt;
    // A desktop's own dialog may not add the default suffix.
    return withFilterExtension(pathOf(chosen.front()), nameFilter);
}

QString dialogTitle(const QString& message) {
    // Trimming comes first so that a full stop followed by spaces still counts as the last
    // character. "Choose a folder. " becomes "Choose a folder", while "Wait..." stays whole.
    QString title = message.trimmed();
    // An ellipsis ("...") says something is cut, not that the sentence ends.
    if (title.endsWith(u'.') && !title.endsWith(QStringLiteral(".."))) title.chop(1);
    return title;
}

// Compares without regard to case and wants at least one character before the extension. For
// "*.json", "report.JSON" stays, "report.txt" becomes "report.txt.json", and a bare ".json"
// becomes ".json.json" because it is all extension and no name.
std::filesystem::path withFilterExtension(const std::filesystem::path& chosen, const QString& nameFilter) {
    const QStringList suffixes = filterExtensions(nameFilter);
    if (suffixes.isEmpty()) return chosen;
    const QString name = textOf(chosen.filename());
    for (const QString& suffix : suffixes)
        if (name.endsWith(u'.' + suffix, Qt::CaseInsensitive) && name.size() > suffix.size() + 1) return chosen;
    std::filesystem::path added = chosen;
    // The += operator appends to the file name itself; /= would add a new path component.
    added += '.' + suffixes.front().toStdString();
    return added;
}

void WidgetPresenter::alert(const std::string& message, const std::string& informative) {
    QMessageBox box(QMessageBox::Warning, QString(), text(message), QMessageBox::Ok, parent_);
    box.setInformativeText(text(informative));
    box.exec();
}

std::optional<std::size_t> WidgetPresenter::ask(const std::string& message, const std::string& informative,
                                                const std::vector<std::string>& buttons,
                                                std::optional<std::size_t> defaultChoice,
                                                std::optional<std::size_t> destructive, Raised raised) {
    // With nothing to choose from, the question is shown as an alert and counts as choice 0.
    if (buttons.empty()) {
        alert(message, informative);
        return 0;
    }
    QMessageBox box(QMessageBox::Question, QString(), text(message), QMessageBox::NoButton, parent_);
    box.setInformativeText(text(informative));
    const auto cancel = cancelButton(buttons);
    const auto chosenDefault = defaultButton(buttons, defaultChoice, destructive);
    // The box arranges buttons by role and platform, so their position on screen says nothing
    // about the caller's order. This list keeps that order and turns the clicked button back into
    // an index.
    std::vector<QPushButton*> added;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // An empty optional equals no index, so a missing cancel or destructive choice matches
        // nothing. Cancel is tested first and wins if both name the same button.
        const auto role = i == cancel        ? QMessageBox::RejectRole
                          : i == destructive ? QMessageBox::DestructiveRole
                                             : QMessageBox::AcceptRole;
        QPushButton* button = box.addButton(text(buttons[i]), role);
        // Return presses only the default button, never one that merely has the focus.
        button->setAutoDefault(false);
        added.push_back(button);
    }
    if (chosenDefault) {
        // This must follow the loop, which switched auto-default off for every button; only the
        // chosen one gets it back, along with the initial focus.
        added[*chosenDefault]->setAutoDefault(true);
        box.setDefaultButton(added[*chosenDefault]);
        added[*chosenDefault]->setFocus();
    }
    // Escape and closing the window then count as a click on this button, so the caller receives
    // its index and not an empty result.
    if (cancel) box.setEscapeButton(added[*cancel]);
    // The guard has to be made before exec(), which does not return until the box has closed.
    if (raised == Raised::onItsOwn) new StrayKeyGuard(box);
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return i;
    // The box went without a button: its loop was quit (SIGTERM, logout) or it was hidden.
    return std::nullopt;
}

// Returns true only when the user clicks the release page button; opening the page is left to the
// caller. A release without a page offers just the button to dismiss the box, and the result is
// then false.
bool WidgetPresenter::showUpdate(const UpdateRelease& release, Raised raised) {
    QMessageBox box(
        QMessageBox::Information, QString(),
        kitText(QT_TRANSLATE_NOOP("VarneltKit", "Version %1 is available.")).arg(text(release.displayVersion)),
        QMessageBox::NoButton, parent_);
    box.setInformativeText(text(release.notes));
    QPushButton* page = nullptr;
    if (release.page) {
        page = box.addButton(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Open Release Page")), QMessageBox::AcceptRole);
        box.setDefaultButton(page);
    }
    box.setEscapeButton(box.addButton(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Later")), QMessageBox::RejectRole));
    if (raised == Raised::onItsOwn) new StrayKeyGuard(box);
    box.exec();
    // Testing the page first matters when the release has none: if the box also ended without a
    // click, both pointers would be null and would compare equal.
    return page && box.clickedButton() == page;
}

void WidgetPresenter::showNoUpdate() {
    QMessageBox box(QMessageBox::Information, QString(), kitText(QT_TRANSLATE_NOOP("VarneltKit", "You're up to date.")),
                    QMessageBox::Ok, parent_);
    box.setInformativeText(kitText(QT_TRANSLATE_NOOP("VarneltKit", "This is the latest version.")));
    box.exec();
}

void WidgetPresenter::showUpdateError(const std::string& description) {
    QMessageBox box(QMessageBox::Warning, QString(),
                    kitText(QT_TRANSLATE_NOOP("VarneltKit", "The update check failed.")), QMessageBox::Ok, parent_);
    box.setInformativeText(text(description));
    box.exec();
}

// With WidgetFileDialogs behind the interface, these empty values mean the title is left alone,
// the dialog starts in the home folder and the chosen name gets no extension.
std::optional<std::filesystem::path> WidgetPresenter::chooseSaveLocation(const std::string& proposedName) {
    return dialogs_.chooseSaveLocation(text(proposedName), QString(), {}, QString());
}

// Both clipboard methods use QClipboard's default mode, the ordinary copy and paste clipboard and
// not X11's mouse selection.
void SystemClipboard::setText(const QString& value) { QGuiApplication::clipboard()->setText(value); }

QString SystemClipboard::text() const { return QGuiApplication::clipboard()->text(); }

// True means the request was handed to the desktop, not that the handler managed to show the page.
bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

DBusFileManager::DBusFileManager(UrlOpener& opener, QObject* parent)
    : DBusFileManager(opener, QDBusConnection::sessionBus(), std::chrono::seconds(2), parent) {}

DBusFileManager::DBusFileManager(UrlOpener& opener, const QDBusConnection& bus, std::chrono::milliseconds patience,
                                 QObject* parent)
    : QObject(parent), opener_(opener), bus_(bus), patience_(patience) {}

void DBusFileManager::reveal(const std::vector<std::filesystem::path>& paths) {
    // An empty list ends here with no signal, so a caller must not wait for one.
    if (paths.empty()) return;
    QStringList uris;
    std::error_code error;
    for (const auto& path : paths) {
        // A file URI needs an absolute path, so relative ones are resolved against the current
        // directory first.
        const auto absolute = std::filesystem::absolute(path, error);
        if (error) return;
        uris << QString::fromStdString(FileURL::fromPath(absolute));
    }
    const QUrl folder = fileUrl(std::filesystem::absolute(paths.front(), error).parent_path());
    // The folder is captured by value because the reply arrives after reveal() has returned.
    auto fallBack = [this, folder] {
        opener_.open(folder);
        Q_EMIT revealed(false);
    };
    // Here the signal is emitted before reveal() returns, so a listener must be connected before
    // the call.
    if (!bus_.isConnected()) return fallBack();

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();  // no startup notification id
    // The call's own timeout is the wait: an error, or no answer in time, finishes it as failed.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, static_cast<int>(patience_.count())), this);
    // Naming this object as context means the callback cannot run once the object is destroyed;
    // the watcher, its child, goes with it.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, fallBack](QDBusPendingCallWatcher* done) {
        // The watcher is still emitting its signal at this point, so it is deleted later from the
        // event loop and not at once.
        done->deleteLater();
        if (done->isError()) return fallBack();
        Q_EMIT revealed(true);
    });
}

DesktopSettings::DesktopSettings(QObject* parent) : DesktopSettings(QDBusConnection::sessionBus(), parent) {}

DesktopSettings::DesktopSettings(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
    // Without a bus no read is started, so the defaults stand and settled() is true from the
    // start.
    if (!bus_.isConnected()) return;
    // Every SettingChanged of the portal, as the whole message.
    bus_.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QDBusMessage)));
    // The reads come after the subscription, so a change made between the two is not missed.
    // Replies are handled by the event loop, after all three reads have been counted, so
    // settledChanged() is emitted once, on the last one.
    read(appearanceSpace, QStringLiteral("color-scheme"));
    read(gnomeInterface, QStringLiteral("enable-animations"));
    read(kdeGlobals, QStringLiteral("AnimationDurationFactor"));
}

void DesktopSettings::read(const QString& nameSpace, const QString& key) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    call << nameSpace << key;
    ++pending_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, nameSpace, key](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        // A failed or empty reply leaves the default in place. A reply is also dropped if a signal
        // has already set the same key, because the signal carries the newer value.
        if (!done->isError() && !reply.arguments().isEmpty() && !changed_.contains(nameSpace + u'\n' + key))
            take(nameSpace, key, unwrapped(reply.arguments().front()));
        // Failures are counted too, so a desktop without a portal still settles. The count drops
        // after the value is taken, so listeners see the final state.
        if (--pending_ == 0) Q_EMIT settledChanged();
    });
}

// The signal carries a namespace, a key and a value; a message of any other length is ignored. It
// arrives for settings of every kind, and take() passes over those it does not know.
void DesktopSettings::settingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 3) return;
    const QString nameSpace = arguments[0].toString();
    const QString key = arguments[1].toString();
    changed_.insert(nameSpace + u'\n' + key);
    take(nameSpace, key, unwrapped(arguments[2]));
}

// Compares the derived answers before and after the change, not the raw values. A colour scheme
// going from 0 to 2 emits nothing, since only 1 means dark; a KDE factor of 0 emits nothing when
// GNOME's animations are already off.
void DesktopSettings::take(const QString& nameSpace, const QString& key, const QVariant& value) {
    const bool wasDark = prefersDark();
    const bool wasReduced = reducedMotion();
    bool ok = false;
    if (nameSpace == appearanceSpace && key == QLatin1String("color-scheme")) {
        const unsigned scheme = value.toUInt(&ok);
        // A value that is not a number counts as 0, no preference, and so as light.
        colorScheme_ = ok ? scheme : 0;
    } else if (nameSpace == gnomeInterface && key == QLatin1String("enable-animations")) {
        // Only a real boolean false turns animations off; a value of another type leaves them on.
        animationsOff_ = value.metaType() == QMetaType::fromType<bool>() && !value.toBool();
    } else if (nameSpace == kdeGlobals && key == QLatin1String("AnimationDurationFactor")) {
        // KDE's portal gives its configuration values as text.
        const double factor = value.metaType() == QMetaType::fromType<bool>() ? 1 : value.toDouble(&ok);
        // The text "0" gives true and "0.5" false. Text that is not a number converts to 0 but
        // leaves ok false, so it does not reduce motion; neither does a boolean, which skips the
        // conversion.
        animationFactorZero_ = ok && factor == 0;
    }
    if (prefersDark() != wasDark) Q_EMIT prefersDarkChanged(prefersDark());
    if (reducedMotion() != wasReduced) Q_EMIT reducedMotionChanged(reducedMotion());
}

// The present values are applied first because the signals report only later changes. The settings
// object is both sender and context, so the link lasts as long as it does, and the kit keeps the
// last values after that.
void seguiDesktop(DesktopSettings& settings) {
    Aspetto::impostaSistemaScuro(settings.prefersDark());
    Movimento::impostaRiduci(settings.reducedMotion());
    QObject::connect(&settings, &DesktopSettings::prefersDarkChanged, &settings,
                     [](bool dark) { Aspetto::impostaSistemaScuro(dark); });
    QObject::connect(&settings, &DesktopSettings::reducedMotionChanged, &settings,
                     [](bool reduced) { Movimento::impostaRiduci(reduced); });
}

}  // namespace varnelt
