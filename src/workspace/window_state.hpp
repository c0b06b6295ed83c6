#pragma once
// The state of the windows around the workspace model: which panel, sheet or dialog shows, the
// template panel's focus and waiting token, the project being renamed or whose code list is open,
// and the deletion that waits for the user's word. Also the few decisions between a command and
// the model: whether an apply asks first, how a confirmed deletion is done, where the open
// panel's choice goes. One instance for the application's life; main thread only; nothing saved.
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

#include "app_services/user_defaults.hpp"
#include "vocabulary/iptc_field.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt::workspace {

// A project or photographer to delete, with the name it had when the user asked.
struct Deletion {
    enum class Case : std::uint8_t { project, photographer };
    Case caso = Case::project;
    std::string id;
    std::string name;

    bool operator==(const Deletion&) const = default;
};

using OptionalField = std::optional<IPTCField>;
using OptionalDeletion = std::optional<Deletion>;

class WindowState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isImporting READ isImporting WRITE setIsImporting NOTIFY isImportingChanged)
    Q_PROPERTY(bool importAdds READ importAdds WRITE setImportAdds NOTIFY importAddsChanged)
    Q_PROPERTY(
        bool isImportingProject READ isImportingProject WRITE setIsImportingProject NOTIFY isImportingProjectChanged)
    Q_PROPERTY(bool showsCameraText READ showsCameraText WRITE setShowsCameraText NOTIFY showsCameraTextChanged)
    Q_PROPERTY(bool isConfirming READ isConfirming WRITE setIsConfirming NOTIFY isConfirmingChanged)
    Q_PROPERTY(
        bool confirmsOnlyGlobal READ confirmsOnlyGlobal WRITE setConfirmsOnlyGlobal NOTIFY confirmsOnlyGlobalChanged)
    Q_PROPERTY(bool showsInspector READ showsInspector WRITE setShowsInspector NOTIFY showsInspectorChanged)
    Q_PROPERTY(varnelt::workspace::OptionalField focusedField READ focusedField WRITE setFocusedField NOTIFY
                   focusedFieldChanged)
    Q_PROPERTY(varnelt::workspace::OptionalText pendingToken READ pendingToken WRITE setPendingToken NOTIFY
                   pendingTokenChanged)
    Q_PROPERTY(varnelt::workspace::OptionalText renamingProject READ renamingProject WRITE setRenamingProject NOTIFY
                   renamingProjectChanged)
    Q_PROPERTY(varnelt::workspace::OptionalText editingCodeList READ editingCodeList WRITE setEditingCodeList NOTIFY
                   editingCodeListChanged)
    Q_PROPERTY(varnelt::workspace::OptionalDeletion pendingDeletion READ pendingDeletion WRITE setPendingDeletion NOTIFY
                   pendingDeletionChanged)

public:
    explicit WindowState(QObject* parent = nullptr);

    // Observable state. A setter given an equal value stores it silently.
    bool isImporting() const { return isImporting_; }
    void setIsImporting(bool value);
    bool importAdds() const { return importAdds_; }
    void setImportAdds(bool value);
    bool isImportingProject() const { return isImportingProject_; }
    void setIsImportingProject(bool value);
    bool showsCameraText() const { return showsCameraText_; }
    void setShowsCameraText(bool value);
    bool isConfirming() const { return isConfirming_; }
    void setIsConfirming(bool value);
    bool confirmsOnlyGlobal() const { return confirmsOnlyGlobal_; }
    void setConfirmsOnlyGlobal(bool value);
    bool showsInspector() const { return showsInspector_; }
    void setShowsInspector(bool value);
    const OptionalField& focusedField() const { return focusedField_; }
    void setFocusedField(OptionalField value);
    const OptionalText& pendingToken() const { return pendingToken_; }
    void setPendingToken(OptionalText value);
    const OptionalText& renamingProject() const { return renamingProject_; }
    void setRenamingProject(OptionalText value);
    const OptionalText& editingCodeList() const { return editingCodeList_; }
    void setEditingCodeList(OptionalText value);
    const OptionalDeletion& pendingDeletion() const { return pendingDeletion_; }
    void setPendingDeletion(OptionalDeletion value);

    // Starts the model's apply at once, or opens the confirm sheet when "alwaysConfirm" is set, a
    // filter hides photos, or the apply would replace, clear or leave a required value missing.
    // Does nothing while photos or bib numbers are read.
    void requestApply(bool onlyGlobal, CreditModel& model, UserDefaults& defaults);
    // Sets pendingDeletion to what the library holds under that id now; nothing for an unknown id.
    void askToDeleteProject(const std::string& id, const CreditModel& model);
    void askToDeletePhotographer(const std::string& id, const CreditModel& model);
    // Carries out the pending deletion, if any, and clears it even when the save failed (the
    // model's errorMessage then says why).
    void deletePending(CreditModel& model);
    // The open panel's result: opened, or added after Add Photos…; none when the panel failed.
    // Either way importAdds goes back to false.
    void openChosen(const std::optional<Paths>& chosen, CreditModel& model);

    // The operations that run file panels (reveal, import templates, export a project or the
    // template as XMP, choose a watched folder) are added beside these by the panels' own file.

Q_SIGNALS:
    void isImportingChanged();
    void importAddsChanged();
    void isImportingProjectChanged();
    void showsCameraTextChanged();
    void isConfirmingChanged();
    void confirmsOnlyGlobalChanged();
    void showsInspectorChanged();
    void focusedFieldChanged();
    void pendingTokenChanged();
    void renamingProjectChanged();
    void editingCodeListChanged();
    void pendingDeletionChanged();

private:
    bool isImporting_ = false;
    bool importAdds_ = false;
    bool isImportingProject_ = false;
    bool showsCameraText_ = false;
    bool isConfirming_ = false;
    bool confirmsOnlyGlobal_ = false;
    bool showsInspector_ = true;
    OptionalField focusedField_;
    OptionalText pendingToken_;
    OptionalText renamingProject_;
    OptionalText editingCodeList_;
    OptionalDeletion pendingDeletion_;
};

}  // namespace varnelt::workspace
