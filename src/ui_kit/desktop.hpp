#pragma once
// What the windows ask of the desktop, each behind an interface that tests replace
// (tests/ui_kit/fakes.hpp): alerts and questions, open and save dialogs, the clipboard, opening
// URLs, showing files in the file manager, and the desktop's appearance and motion settings.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app_services/seams.hpp"

namespace varnelt {

// Open and save dialogs. Each waits for the user; a cancelled dialog gives nothing.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A folder to open: `prompt` labels the accept button, `message` says what it is for (the
    // window's title, without the sentence's final full stop).
    virtual std::optional<std::filesystem::path> chooseFolder(const QString& prompt, const QString& message,
                                                              const std::filesystem::path& start) = 0;
    // Existing files, among the name filters given ("Templates (*.json)"; none: all files).
    virtual std::vector<std::filesystem::path> chooseFiles(const QString& prompt, const QString& message,
                                                           const QStringList& nameFilters,
                                                           const std::filesystem::path& start) = 0;
    // One existing file, among the name filters given.
    virtual std::optional<std::filesystem::path> chooseFile(const QString& prompt, const QString& message,
                                                            const QStringList& nameFilters,
                                                            const std::filesystem::path& start) = 0;
    // Where to save, proposing a name; the dialog asks before replacing a file. With a name filter
    // ("Projects (*.json)") the dialog names the file type and a name without its extension gets it.
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const QString& proposedName, const QString& message,
                                                                    const std::filesystem::path& start,
                                                                    const QString& nameFilter) = 0;
};

// The window title a dialog's message gives: a sentence without its final full stop.
QString dialogTitle(const QString& message);

// `chosen` with the first extension of `nameFilter` ("Projects (*.json)" gives ".json") added when
// its name ends in none of the filter's extensions; unchanged without a filter.
std::filesystem::path withFilterExtension(const std::filesystem::path& chosen, const QString& nameFilter);

// QFileDialog, modal to `parent`; the platform theme makes it the desktop's own dialog (through
// the portal) where there is one.
class WidgetFileDialogs final : public FileDialogs {
public:
    explicit WidgetFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<std::filesystem::path> chooseFolder(const QString& prompt, const QString& message,
                                                      const std::filesystem::path& start) override;
    std::vector<std::filesystem::path> chooseFiles(const QString& prompt, const QString& message,
                                                   const QStringList& nameFilters,
                                                   const std::filesystem::path& start) override;
    std::optional<std::filesystem::path> chooseFile(const QString& prompt, const QString& message,
                                                    const QStringList& nameFilters,
                                                    const std::filesystem::path& start) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const QString& proposedName, const QString& message,
                                                            const std::filesystem::path& start,
                                                            const QString& nameFilter) override;

private:
    QPointer<QWidget> parent_;
};

// Alerts and questions with QMessageBox, window-modal to `parent`; the save chooser through the
// file dialogs.
class WidgetPresenter final : public Presenter {
public:
    explicit WidgetPresenter(FileDialogs& dialogs, QWidget* parent = nullptr) : dialogs_(dialogs), parent_(parent) {}
    void alert(const std::string& message, const std::string& informative) override;
    // A question raised on its own holds back stray keys (StrayKeyGuard).
    std::optional<std::size_t> ask(const std::string& message, const std::string& informative,
                                   const std::vector<std::string>& buttons, std::optional<std::size_t> defaultChoice,
                                   std::optional<std::size_t> destructive, Raised raised) override;
    bool showUpdate(const UpdateRelease& release, Raised raised) override;
    void showNoUpdate() override;
    void showUpdateError(const std::string& description) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string& proposedName) override;

private:
    FileDialogs& dialogs_;
    QPointer<QWidget> parent_;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

// The application's QClipboard.
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override;
    QString text() const override;
};

// QDesktopServices::openUrl: the desktop's handler for the scheme (through the portal in a sandbox).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

class FileManager {
public:
    virtual ~FileManager() = default;
    // Shows the items selected in the file manager; returns at once.
    virtual void reveal(const std::vector<std::filesystem::path>& paths) = 0;
};

// org.freedesktop.FileManager1.ShowItems on the session bus. When there is no bus, the call fails
// or no answer comes within `patience`, the first item's folder goes to the URL opener instead.
class DBusFileManager final : public QObject, public FileManager {
    Q_OBJECT
public:
    explicit DBusFileManager(UrlOpener& opener, QObject* parent = nullptr);
    DBusFileManager(UrlOpener& opener, const QDBusConnection& bus, std::chrono::milliseconds patience,
                    QObject* parent = nullptr);
    void reveal(const std::vector<std::filesystem::path>& paths) override;

Q_SIGNALS:
    // Once per reveal with items: whether the file manager took them.
    void revealed(bool byFileManager);

private:
    UrlOpener& opener_;
    QDBusConnection bus_;
    std::chrono::milliseconds patience_;
};

// The desktop's settings through the portal (org.freedesktop.portal.Settings): the colour
// scheme, and reduced motion when GNOME's animations are off or KDE's animation speed is 0.
// Read once at construction, then followed through SettingChanged. Without a bus or portal:
// light, with motion.
class DesktopSettings final : public QObject {
    Q_OBJECT
public:
    explicit DesktopSettings(QObject* parent = nullptr);
    explicit DesktopSettings(const QDBusConnection& bus, QObject* parent = nullptr);

    bool prefersDark() const { return colorScheme_ == 1; }
    bool reducedMotion() const { return animationsOff_ || animationFactorZero_; }
    // Whether every first read has come back (answered or failed).
    bool settled() const { return pending_ == 0; }

Q_SIGNALS:
    void prefersDarkChanged(bool dark);
    void reducedMotionChanged(bool reduced);
    void settledChanged();

private Q_SLOTS:
    void settingChanged(const QDBusMessage& message);

private:
    void read(const QString& nameSpace, const QString& key);
    void take(const QString& nameSpace, const QString& key, const QVariant& value);

    QDBusConnection bus_;
    unsigned colorScheme_ = 0;
    bool animationsOff_ = false;
    bool animationFactorZero_ = false;
    int pending_ = 0;
    QSet<QString> changed_;  // settings a signal set; a late first read must not undo them
};

// The kit follows the desktop: the system appearance and the reduced-motion flag take the
// settings' values now and at every change.
void seguiDesktop(DesktopSettings& settings);

}  // namespace varnelt
