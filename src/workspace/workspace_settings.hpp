#pragma once
// The workspace's own keys in the user defaults, and their reading at start. What is absent or
// of the wrong type is ignored.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app_services/user_defaults.hpp"
#include "credit/credit_library.hpp"

namespace varnelt::workspace {

namespace SettingsKey {
inline const QString includesSubfolders = QStringLiteral("includesSubfolders");
inline const QString recentFolders = QStringLiteral("recentFolders");
inline const QString activeProject = QStringLiteral("activeProject");
}  // namespace SettingsKey

struct WorkspaceSettings {
    std::vector<std::filesystem::path> recentFolders;  // oldest first, as stored
    bool includesSubfolders = false;
    // The stored project when the library has it and it is not archived.
    std::optional<std::string> activeProject;

    static WorkspaceSettings read(const UserDefaults& defaults, const CreditLibrary& library);
};

// Paths cross into the settings as the file system's bytes.
QString settingsPath(const std::filesystem::path& path);
std::filesystem::path pathFromSettings(const QString& text);

}  // namespace varnelt::workspace
