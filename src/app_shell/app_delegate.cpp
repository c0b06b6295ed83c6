#include "app_shell/app_delegate.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "app_services/app_identity.hpp"
#include "platform/dates.hpp"

namespace varnelt {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), presenter_(std::make_unique<SilentPresenter>()) {
    reporter_ = std::make_unique<BetaReporter>(AppIdentity::credit(), std::nullopt,
                                               BetaReporter::standardServices(*presenter_));
    confirmQuitWhileApplying = &AppDelegate::defaultConfirmQuitWhileApplying;
    replyToTerminate = [](bool quit) {
        if (quit) QCoreApplication::exit(0);
    };
}

AppDelegate::~AppDelegate() = default;

AppUpdater& AppDelegate::updater() {
    if (!updater_) {
        updater_ = std::make_unique<AppUpdater>(
            true, [this](const std::string& message) { reporter_->diary().record(message, Clock::system().now()); },
            AppUpdater::standardServices(*presenter_));
    }
    return *updater_;
}

void AppDelegate::willFinishLaunching() { reporter_->start(); }

void AppDelegate::didFinishLaunching() { updater().checkAtLaunch(std::chrono::seconds(3)); }

void AppDelegate::receive(const Paths& urls) {
    pending.insert(pending.end(), urls.begin(), urls.end());
    if (open && !isRunningTests() && openMainWindow) openMainWindow();
    flushPending();
}

void AppDelegate::flushPending() {
    if (!open || pending.empty()) return;
    Paths taken = std::move(pending);
    pending.clear();
    open(taken);
}

AppDelegate::Paths AppDelegate::localPaths(const QStringList& arguments, const QString& workingFolder) {
    Paths paths;
    const QDir base(workingFolder);
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) continue;
        QString local = argument;
        // A launcher may hand over file: URLs (%U); other schemes are not ours to open.
        if (argument.contains(QStringLiteral("://")) || argument.startsWith(QStringLiteral("file:"))) {
            const QUrl url(argument);
            if (!url.isLocalFile()) continue;
            local = url.toLocalFile();
        }
        const QFileInfo info(base.absoluteFilePath(local));
        if (!info.exists()) continue;
        paths.emplace_back(QDir::cleanPath(info.absoluteFilePath()).toStdString());
    }
    return paths;
}

void AppDelegate::receiveArguments(const QStringList& arguments, const QString& workingFolder) {
    const Paths paths = localPaths(arguments, workingFolder);
    if (paths.empty()) return;
    receive(paths);
}

void AppDelegate::reopen() {
    if (isRunningTests()) return;
    if (openMainWindow) openMainWindow();
}

AppDelegate::TerminateReply AppDelegate::shouldTerminate() {
    if (!model) return TerminateReply::now;
    if (!model->isApplying()) return TerminateReply::now;
    if (!confirmQuitWhileApplying()) return TerminateReply::cancel;
    stopAndWait();
    return TerminateReply::later;
}

bool AppDelegate::requestQuit() {
    if (quitting_) return true;
    switch (shouldTerminate()) {
    case TerminateReply::cancel: return false;
    case TerminateReply::now:
        quitting_ = true;
        replyToTerminate(true);
        return true;
    case TerminateReply::later: return true;
    }
    return true;
}

void AppDelegate::terminateUnasked() {
    if (quitting_) return;
    if (model && model->isApplying()) {
        stopAndWait();
        return;
    }
    quitting_ = true;
    replyToTerminate(true);
}

void AppDelegate::stopAndWait() {
    quitting_ = true;
    model->stop();
    // At the end of the wait the event loop ends; a photo still being written then finishes
    // before the model goes, since its pool waits for its task.
    model->waitWhileApplying(quitWait).then(this, [this] { replyToTerminate(true); });
}

bool AppDelegate::isRunningTests() { return hasTestHostVariable(processEnvironment()); }

bool AppDelegate::defaultConfirmQuitWhileApplying() {
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("QuitWhileApplying"));
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("Rivodi is still applying. Quit anyway?"));
    box.setInformativeText(
        tr("Rivodi finishes the photo it's writing and stops: the others stay as they are, and "
           "the photos already written can be undone."));
    QPushButton* keep = box.addButton(tr("Keep Applying"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("QuitWhileApplying.keep"));
    QPushButton* stop = box.addButton(tr("Stop and Quit"), QMessageBox::DestructiveRole);
    stop->setObjectName(QStringLiteral("QuitWhileApplying.stop"));
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == stop;
}

}  // namespace varnelt
