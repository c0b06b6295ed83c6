// The workspace's settings as read at start from a settings file: whatever the bytes, the reader
// takes only what has the right type, and an active project only when the library has it open.
#include <cstddef>
#include <cstdint>

#include "workspace/workspace_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    const auto values = SettingsFormat::read(std::span(data, size));
    if (!values) return 0;
    MemoryUserDefaults defaults(*values);
    static const CreditLibrary library = [] {
        CreditLibrary l;
        CreditProject open, archived;
        open.id = "11111111-1111-4111-8111-111111111111";
        archived.id = "22222222-2222-4222-8222-222222222222";
        archived.archived = true;
        l.projects = {open, archived};
        return l;
    }();
    const auto settings = workspace::WorkspaceSettings::read(defaults, library);
    if (settings.activeProject && *settings.activeProject != library.projects[0].id) __builtin_trap();
    const auto list = defaults.stringListValue(workspace::SettingsKey::recentFolders);
    if (settings.recentFolders.size() != (list ? static_cast<std::size_t>(list->size()) : 0u)) __builtin_trap();
    if (settings.includesSubfolders && defaults.boolValue(workspace::SettingsKey::includesSubfolders) != true)
        __builtin_trap();
    return 0;
}
