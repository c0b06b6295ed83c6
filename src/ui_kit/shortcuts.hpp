#pragma once
// The application's one table of keyboard shortcuts: the menus bind it, and every text that names
// a key reads it from here, written the desktop's way (QKeySequence::NativeText). Keys a Linux
// desktop keeps for itself (Ctrl+Alt+L locks the screen, Ctrl+Alt+Backspace can end the X
// session, Ctrl+Alt+Delete logs out) are never used.
#include <QKeySequence>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace varnelt::shortcuts {

enum class Command : std::uint8_t {
    openFolder,
    addPhotos,
    includeSubfolders,
    reloadFolder,
    clearList,
    showInFileManager,
    closeWindow,
    quit,
    restore,
    insertYear,
    preferences,
    newProject,
    newPhotographer,
    duplicateProject,
    editGlobal,
    fieldBackToGlobal,
    takeFromPhoto,
    codeList,
    readBibs,
    apply,
    applyGlobalOnly,
    stopApplying,
    filterAll,
    filterChanging,
    filterConflicts,
    filterToFix,
    toggleProjectPanel,
    toggleSidebar,
    guide,
    reportProblem,
};

struct Row {
    Command command;
    const char* action;  // the object name of the menu action that carries the keys
    QList<QKeySequence> keys;
};

// Every command with a key, in menu order.
const std::vector<Row>& table();
// The keys of a command, the first being the one menus and texts show.
QList<QKeySequence> keys(Command command);
// The first key as the desktop writes it ("Ctrl+O").
QString text(Command command);

}  // namespace varnelt::shortcuts
