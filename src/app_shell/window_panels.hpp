#pragma once
// The file dialogs and file-manager requests the menus ask for: reveal photos, import templates,
// export a project or the template being edited, choose a folder to watch. Each runs its dialog,
// then hands the result to the model or writes the file itself; failures go to the model's
// errorMessage. Main thread only.
#include <QString>

#include <string>

#include "platform/dates.hpp"
#include "ui_kit/desktop.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt {

class WindowPanels {
public:
    WindowPanels(workspace::CreditModel& model, FileDialogs& dialogs, FileManager& fileManager)
        : model_(model), dialogs_(dialogs), fileManager_(fileManager) {}

    // The selected photos in row order; with none, the open folder.
    void showInFinder();
    // XMP templates and XML files, several at once, each made a project by the model.
    void importTemplates();
    // The project's file where the user says; nothing for an unknown id.
    void exportProject(const std::string& id);
    // The template being edited as an XMP sidecar for a photo taken `now`.
    void saveTemplateAsXMP(Instant now = std::chrono::system_clock::now());
    // Watches the chosen folder every 3 seconds; a cancelled dialog keeps the watch as it was.
    void chooseWatchFolder();

    // A name the save dialog can propose as it stands: names come from imported files, so "/"
    // and NUL become "-" and leading dots go (no hidden file, no way out of the folder).
    static QString safeFileName(const QString& name);

private:
    workspace::CreditModel& model_;
    FileDialogs& dialogs_;
    FileManager& fileManager_;
};

}  // namespace varnelt
