/*
 * Holds what the workspace's windows show and turns the user's commands into calls on the model.
 * The setters go through assign, so a changed signal goes out after the new value is stored, and
 * only when it differs. A deletion takes two steps: an askToDelete method puts the target in
 * pendingDeletion_, and deletePending later carries it out. requestApply either starts the apply
 * or raises the confirm state. openChosen reads importAdds_, which must be set before the panel's
 * choice comes back.
 */
#include "workspace/window_state.hpp"

#include <QPointer>

#include <utility>

namespace varnelt::workspace {

namespace {

// Compares before the move, since value is spent afterwards. Two empty optionals are equal, so
// clearing an empty field gives no signal, while going from empty to a value gives one.
template <class T>
bool assign(T& stored, T value) {
    const bool changed = !(stored == value);
    stored = std::move(value);
    return changed;
}

}  // namespace

WindowState::WindowState(QObject* parent) : QObject(parent) {}

void WindowState::setIsImporting(bool value) {
    if (assign(isImporting_, value)) Q_EMIT isImportingChanged();
}
void WindowState::setImportAdds(bool value) {
    if (assign(importAdds_, value)) Q_EMIT importAddsChanged();
}
void WindowState::setIsImportingProject(bool value) {
    if (assign(isImportingProject_, value)) Q_EMIT isImportingProjectChanged();
}
void WindowState::setShowsCameraText(bool value) {
    if (assign(showsCameraText_, value)) Q_EMIT showsCameraTextChanged();
}
void WindowState::setIsConfirming(bool value) {
    if (assign(isConfirming_, value)) Q_EMIT isConfirmingChanged();
}
void WindowState::setConfirmsOnlyGlobal(bool value) {
    if (assign(confirmsOnlyGlobal_, value)) Q_EMIT confirmsOnlyGlobalChanged();
}
void WindowState::setShowsInspector(bool value) {
    if (assign(showsInspector_, value)) Q_EMIT showsInspectorChanged();
}
void WindowState::setFocusedField(OptionalField value) {
    if (assign(focusedField_, value)) Q_EMIT focusedFieldChanged();
}
void WindowState::setPendingToken(OptionalText value) {
    if (assign(pendingToken_, std::move(value))) Q_EMIT pendingTokenChanged();
}
void WindowState::setRenamingProject(OptionalText value) {
    if (assign(renamingProject_, std::move(value))) Q_EMIT renamingProjectChanged();
}
void WindowState::setEditingCodeList(OptionalText value) {
    if (assign(editingCodeList_, std::move(value))) Q_EMIT editingCodeListChanged();
}
void WindowState::setPendingDeletion(OptionalDeletion value) {
    if (assign(pendingDeletion_, std::move(value))) Q_EMIT pendingDeletionChanged();
}

void WindowState::requestApply(bool onlyGlobal, CreditModel& model, UserDefaults& defaults) {
    if (model.isReading() || model.isReadingBibs()) return;
    // Read when the command is given: a change of the setting before the model answers does not
    // alter this request.
    const bool alwaysAsks = defaults.boolValue(QStringLiteral("alwaysConfirm")).value_or(false);
    // The model plans a large apply on its worker and answers later; the sheet then reads the
    // same plans. A window gone meanwhile takes no answer.
    model.askApply(onlyGlobal,
                   [self = QPointer<WindowState>(this), &model, onlyGlobal, alwaysAsks](bool withoutAsking) {
                       // This guards the window alone; model is captured by reference and must
                       // live until the answer comes.
                       if (!self) return;
                       if (alwaysAsks || model.hiddenByFilter() != 0 || !withoutAsking) {
                           // The scope goes in before the sheet opens, so that whatever reacts to
                           // isConfirmingChanged already reads the right confirmsOnlyGlobal.
                           self->setConfirmsOnlyGlobal(onlyGlobal);
                           self->setIsConfirming(true);
                           return;
                       }
                       // The apply runs in the model's background; a second request while it runs is its to ignore.
                       model.apply(onlyGlobal);
                   });
}

void WindowState::askToDeleteProject(const std::string& id, const CreditModel& model) {
    if (const CreditProject* project = model.library().project(id))
        setPendingDeletion(Deletion{Deletion::Case::project, project->id, project->name});
}

void WindowState::askToDeletePhotographer(const std::string& id, const CreditModel& model) {
    if (const CreditPhotographer* photographer = model.library().global.photographer(id))
        setPendingDeletion(Deletion{Deletion::Case::photographer, photographer->id, photographer->name});
}

void WindowState::deletePending(CreditModel& model) {
    // A copy, so the id stays valid for the lambda and the scope test even if pendingDeletion_
    // changes while the model works.
    if (const OptionalDeletion pending = pendingDeletion_) {
        if (pending->caso == Deletion::Case::photographer) {
            model.updateLibrary([&](CreditLibrary& library) {
                std::erase_if(library.global.photographers,
                              [&](const CreditPhotographer& photographer) { return photographer.id == pending->id; });
            });
            // A scope on the deleted photographer would name an id that is gone from the library,
            // so it falls back to global.
            if (model.scope() == TemplateScope::photographer(pending->id)) model.setScope(TemplateScope::global());
        } else {
            model.deleteProject(pending->id);
        }
    }
    setPendingDeletion(std::nullopt);
}

void WindowState::openChosen(const std::optional<Paths>& chosen, CreditModel& model) {
    if (chosen) {
        if (importAdds_) model.addPhotos(*chosen);
        else model.open(*chosen);
    }
    // Reset after the choice is used, and without a choice too; a leftover true would make the
    // next plain open add photos.
    setImportAdds(false);
}

}  // namespace varnelt::workspace
