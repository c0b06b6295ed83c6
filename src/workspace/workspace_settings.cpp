/*
 * Restores the workspace's stored choices at start, and converts paths to settings text and back
 * through Qt's file name encoding, so that the two directions match.
 */
#include "workspace/workspace_settings.hpp"

#include <QFile>

#include "platform/uuid.hpp"

namespace varnelt::workspace {

QString settingsPath(const std::filesystem::path& path) { return QFile::decodeName(path.native().c_str()); }

std::filesystem::path pathFromSettings(const QString& text) {
    const QByteArray bytes = QFile::encodeName(text);
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

WorkspaceSettings WorkspaceSettings::read(const UserDefaults& defaults, const CreditLibrary& library) {
    WorkspaceSettings settings;
    if (const auto paths = defaults.stringListValue(SettingsKey::recentFolders))
        for (const auto& path : *paths) settings.recentFolders.push_back(pathFromSettings(path));
    settings.includesSubfolders = defaults.boolValue(SettingsKey::includesSubfolders).value_or(false);
    if (const auto text = defaults.stringValue(SettingsKey::activeProject)) {
        // Text that is no UUID, an unknown id and an archived project each leave activeProject
        // empty; otherwise the library's own id is copied, not the stored text.
        if (const auto id = uuidFromText(text->toStdString())) {
            const CreditProject* project = library.project(*id);
            if (project && !project->archived) settings.activeProject = project->id;
        }
    }
    return settings;
}

}  // namespace varnelt::workspace
