/*
 * Runs the file dialogs behind the menu commands and passes the user's choice to the model, the
 * file manager or the disk. A cancelled dialog ends the call with nothing changed. The two methods
 * that save a file propose a name through safeFileName, write with replaceAtomically and turn an
 * exception into the model's error message.
 */
#include "app_shell/window_panels.hpp"

#include <QCoreApplication>

#include <exception>

#include "credit/credit_template_io.hpp"
#include "platform/atomic_replace.hpp"
#include "sidecar/iptc_patch.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "workspace/failure_text.hpp"

namespace varnelt {
namespace {

std::string failed(const QString& prefix, const std::exception& error) {
    return prefix.toStdString() + workspace::writeFailureText(error);
}

}  // namespace

// The result is a single path component. "../a/b.json" first becomes "..-a-b.json" and then,
// without its leading dots, "-a-b.json".
QString WindowPanels::safeFileName(const QString& name) {
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('-'));
    safe.replace(QChar(u'\0'), QLatin1Char('-'));
    qsizetype dots = 0;
    while (dots < safe.size() && safe.at(dots) == QLatin1Char('.')) ++dots;
    return safe.mid(dots);
}

void WindowPanels::showInFinder() {
    std::vector<std::filesystem::path> paths;
    for (const workspace::PhotoRow& row : model_.selectedRows()) paths.push_back(row.url);
    // With nothing selected and no folder open, the file manager gets an empty list.
    if (paths.empty() && model_.folder()) paths.push_back(*model_.folder());
    fileManager_.reveal(paths);
}

void WindowPanels::importTemplates() {
    const auto chosen = dialogs_.chooseFiles(
        QString(), QString(), {QCoreApplication::translate("WindowPanels", "XMP templates (*.xmp *.XMP *.xml *.XML)")},
        {});
    if (chosen.empty()) return;
    model_.importTemplates(chosen);
}

void WindowPanels::exportProject(const std::string& id) {
    // The pointer serves only for the proposed name; after the dialog the model is asked again by
    // id.
    const CreditProject* project = model_.library().project(id);
    if (!project) return;
    const QString proposed = safeFileName(QString::fromStdString(project->name) + QStringLiteral(".json"));
    const auto target = dialogs_.chooseSaveLocation(
        proposed, QString(), {}, QCoreApplication::translate("WindowPanels", "Varnelt projects (*.json)"));
    if (!target) return;
    try {
        // Encoding the project and writing it share one try, so a failure of either is reported
        // the same way.
        fileops::replaceAtomically(*target, model_.exportProject(id));
    } catch (const std::exception& error) {
        model_.setErrorMessage(
            failed(QCoreApplication::translate("WindowPanels", "The project could not be exported: "), error));
    }
}

void WindowPanels::saveTemplateAsXMP(Instant now) {
    QString name = QCoreApplication::translate("WindowPanels", "Global");
    // A project in scope gives the name before a photographer does; with neither, it stays
    // "Global".
    if (const auto project = model_.scopeProject()) name = QString::fromStdString(project->name);
    else if (const auto photographer = model_.scopePhotographer()) name = QString::fromStdString(photographer->name);
    // The same instant goes into the sample fields and into the sidecar, so the two cannot
    // disagree.
    const IPTCPatch patch(CreditTemplateIO::sampleFields(model_.exportResolved(), now));
    const std::optional<std::string> text = SidecarIPTC::apply(patch, now, std::nullopt);
    // The text is made before the dialog, so a template that fails is reported without first
    // asking where to save it.
    if (!text) {
        model_.setErrorMessage(
            QCoreApplication::translate("WindowPanels", "The template could not be made.").toStdString());
        return;
    }
    const auto target =
        dialogs_.chooseSaveLocation(safeFileName(name + QStringLiteral(".xmp")), QString(), {},
                                    QCoreApplication::translate("WindowPanels", "XMP templates (*.xmp)"));
    if (!target) return;
    try {
        fileops::replaceAtomically(*target, std::string_view(*text));
    } catch (const std::exception& error) {
        model_.setErrorMessage(
            failed(QCoreApplication::translate("WindowPanels", "The template could not be saved: "), error));
    }
}

void WindowPanels::chooseWatchFolder() {
    // The dialog is given the folder watched now, or an empty path when there is none.
    const auto folder = dialogs_.chooseFolder(
        QCoreApplication::translate("WindowPanels", "Watch"),
        QCoreApplication::translate(
            "WindowPanels",
            "New photos arriving in this folder get the global and the active project, only in empty fields."),
        model_.watcher().folder().value_or(std::filesystem::path()));
    if (!folder) return;
    model_.watcher().start(*folder, 3);
}

}  // namespace varnelt
