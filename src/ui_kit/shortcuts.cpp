/*
 * Keeps the shortcuts in one constant table and answers lookups from it. `keys` searches the table
 * for a command and `text` formats the first of the keys found, so editing a row changes both
 * answers together. Nothing is modified after the table is built.
 */
#include "ui_kit/shortcuts.hpp"

#include <algorithm>

namespace varnelt::shortcuts {
namespace {

// Joins modifiers and key into a single chord; passing them to `QKeySequence` separately would
// describe keys pressed one after another.
QKeySequence key(Qt::KeyboardModifiers modifiers, Qt::Key key) { return QKeySequence(modifiers | key); }

constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

}  // namespace

const std::vector<Row>& table() {
    // Built at the first call and kept until the program ends, so references to it stay valid. Qt
    // tells the main Return key from the keypad's Enter, which is why `apply` lists both. No
    // sequence occurs in two rows: Qt treats a key shared by two active actions in the same
    // context as ambiguous and triggers neither.
    static const std::vector<Row> rows{
        {Command::openFolder, "action.openFolder", {key(ctrl, Qt::Key_O)}},
        {Command::addPhotos, "action.addPhotos", {key(ctrlShift, Qt::Key_O)}},
        {Command::includeSubfolders, "action.includeSubfolders", {key(ctrlAlt, Qt::Key_S)}},
        {Command::reloadFolder, "action.reloadFolder", {key(ctrl, Qt::Key_R)}},
        {Command::clearList, "action.clearList", {key(ctrlShift, Qt::Key_Backspace)}},
        {Command::showInFileManager, "action.showInFileManager", {key(ctrlShift, Qt::Key_R)}},
        {Command::closeWindow, "action.closeWindow", {key(ctrl, Qt::Key_W)}},
        {Command::quit, "action.quit", {key(ctrl, Qt::Key_Q)}},
        {Command::restore, "action.restore", {key(ctrlAlt, Qt::Key_Z)}},
        {Command::insertYear, "action.insertYear", {key(ctrl, Qt::Key_K)}},
        {Command::preferences, "action.preferences", {key(ctrl, Qt::Key_Comma)}},
        {Command::newProject, "action.newProject", {key(ctrl, Qt::Key_N)}},
        {Command::newPhotographer, "action.newPhotographer", {key(ctrlAlt, Qt::Key_N)}},
        {Command::duplicateProject, "action.duplicateProject", {key(ctrl, Qt::Key_D)}},
        {Command::editGlobal, "action.editGlobal", {key(ctrlAlt, Qt::Key_G)}},
        {Command::fieldBackToGlobal, "action.fieldBackToGlobal", {key(ctrlShift, Qt::Key_G)}},
        {Command::takeFromPhoto, "action.takeFromPhoto", {key(ctrl, Qt::Key_I)}},
        {Command::codeList, "action.codeList", {key(ctrlShift, Qt::Key_L)}},
        {Command::readBibs, "action.readBibs", {key(ctrlAlt, Qt::Key_B)}},
        {Command::apply, "action.apply", {key(ctrl, Qt::Key_Return), key(ctrl, Qt::Key_Enter)}},
        {Command::applyGlobalOnly, "action.applyGlobalOnly", {key(ctrlShift, Qt::Key_Return)}},
        {Command::stopApplying, "action.stopApplying", {key(ctrl, Qt::Key_Period)}},
        {Command::filterAll, "action.filter.all", {key(ctrl, Qt::Key_1)}},
        {Command::filterChanging, "action.filter.changing", {key(ctrl, Qt::Key_2)}},
        {Command::filterConflicts, "action.filter.conflicts", {key(ctrl, Qt::Key_3)}},
        {Command::filterToFix, "action.filter.toFix", {key(ctrl, Qt::Key_4)}},
        {Command::toggleProjectPanel, "action.toggleProjectPanel", {key(ctrlAlt, Qt::Key_I)}},
        {Command::toggleSidebar, "action.toggleSidebar", {QKeySequence(Qt::Key_F9)}},
        {Command::guide, "action.guide", {QKeySequence(Qt::Key_F1)}},
        {Command::reportProblem, "action.reportProblem", {key(ctrlShift, Qt::Key_B)}},
    };
    return rows;
}

QList<QKeySequence> keys(Command command) {
    const auto& rows = table();
    const auto found =
        std::find_if(rows.begin(), rows.end(), [command](const Row& row) { return row.command == command; });
    // A command without a row gives an empty list rather than an error, so a new enumerator
    // compiles without a row but has no key. The list is returned by value, and the first matching
    // row wins.
    return found == rows.end() ? QList<QKeySequence>{} : found->keys;
}

QString text(Command command) {
    const QList<QKeySequence> bound = keys(command);
    // The empty check must precede `first()`, which requires an element. Order within a row
    // decides the result: `apply` is shown with Return, never with Enter.
    return bound.isEmpty() ? QString() : bound.first().toString(QKeySequence::NativeText);
}

}  // namespace varnelt::shortcuts
