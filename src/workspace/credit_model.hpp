#pragma once
// The workspace model: the credit library with the layer the template panel shows, the open
// photos and their reading, the user's settings, and the derived values of the photo list.
// Everything here belongs to the main thread; background work gets copies and answers through
// queued calls, which Qt drops once the model is gone.
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_services/user_defaults.hpp"
#include "credit/credit_library.hpp"
#include "credit/credit_library_file.hpp"
#include "credit/credit_resolved.hpp"
#include "credit/rights_check.hpp"
#include "photo_file/leftover_outcome.hpp"
#include "platform/family_notifications.hpp"
#include "platform/serial_executor.hpp"
#include "vocabulary/camera_bodies_file.hpp"
#include "workspace/photo_row.hpp"
#include "workspace/row_state.hpp"
#include "workspace/template_scope.hpp"

namespace varnelt::workspace {

using Path = std::filesystem::path;
using Paths = std::vector<Path>;
using Rows = std::vector<PhotoRow>;
using Selection = std::set<Path>;
using OptionalText = std::optional<std::string>;
using OptionalPath = std::optional<Path>;

struct Progress {
    int done = 0;
    int total = 0;
    bool operator==(const Progress&) const = default;
};

// An Open or Add asked for while an apply or restore runs; the latest wins.
struct PendingOpen {
    Paths urls;
    bool adding = false;
};

class CreditModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(varnelt::CreditLibrary library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(varnelt::workspace::TemplateScope scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(varnelt::workspace::OptionalText activeProjectID READ activeProjectID WRITE setActiveProjectID NOTIFY
                   activeProjectIDChanged)
    Q_PROPERTY(varnelt::workspace::OptionalPath folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(
        bool includesSubfolders READ includesSubfolders WRITE setIncludesSubfolders NOTIFY includesSubfoldersChanged)
    Q_PROPERTY(varnelt::workspace::Rows rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(varnelt::workspace::Selection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(varnelt::workspace::PhotoFilter filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(bool isReading READ isReading WRITE setIsReading NOTIFY isReadingChanged)
    Q_PROPERTY(bool isApplying READ isApplying WRITE setIsApplying NOTIFY isApplyingChanged)
    Q_PROPERTY(varnelt::workspace::Progress progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(
        varnelt::workspace::OptionalText undoMessage READ undoMessage WRITE setUndoMessage NOTIFY undoMessageChanged)
    Q_PROPERTY(varnelt::workspace::OptionalText errorMessage READ errorMessage WRITE setErrorMessage NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(
        varnelt::workspace::Paths recentFolders READ recentFolders WRITE setRecentFolders NOTIFY recentFoldersChanged)
    Q_PROPERTY(bool isStopping READ isStopping WRITE setIsStopping NOTIFY isStoppingChanged)

public:
    // Loads the library, chooses the start-up message, reads the settings and follows changes
    // of the library made elsewhere. Never fails.
    CreditModel(CreditLibraryFile libraryFile, UserDefaults& defaults, Path journalFolder, QObject* parent = nullptr);
    ~CreditModel() override;

    // Observable state. A setter given an equal value stores it silently.
    const CreditLibrary& library() const { return library_; }
    void setLibrary(CreditLibrary value);
    const TemplateScope& scope() const { return scope_; }
    void setScope(TemplateScope value);
    const OptionalText& activeProjectID() const { return activeProjectID_; }
    void setActiveProjectID(OptionalText value);
    const OptionalPath& folder() const { return folder_; }
    void setFolder(OptionalPath value);
    bool includesSubfolders() const { return includesSubfolders_; }
    // A change is saved in the settings and opens the open folder again.
    void setIncludesSubfolders(bool value);
    const Rows& rows() const { return rows_; }
    // Rows compare by URL, current values and read error only.
    void setRows(Rows value);
    const Selection& selection() const { return selection_; }
    void setSelection(Selection value);
    PhotoFilter filter() const { return filter_; }
    void setFilter(PhotoFilter value);  // an equal filter does nothing at all
    bool isReading() const { return isReading_; }
    void setIsReading(bool value);
    bool isApplying() const { return isApplying_; }
    void setIsApplying(bool value);
    Progress progress() const { return progress_; }
    void setProgress(Progress value);  // always announced
    const OptionalText& undoMessage() const { return undoMessage_; }
    void setUndoMessage(OptionalText value);
    const OptionalText& errorMessage() const { return errorMessage_; }
    void setErrorMessage(OptionalText value);
    const Paths& recentFolders() const { return recentFolders_; }
    void setRecentFolders(Paths value);
    bool isStopping() const { return isStopping_; }
    void setIsStopping(bool value);

    const CreditLibraryFile& libraryFile() const { return libraryFile_; }
    UserDefaults& defaults() const { return defaults_; }
    const Path& journalFolder() const { return journalFolder_; }
    StopSignal& stopSignal() { return *stopSignal_; }
    const std::shared_ptr<StopSignal>& sharedStopSignal() const { return stopSignal_; }

    // The library and its change.
    void reloadLibrary();
    // The global with the active project, no photographer.
    CreditResolved activeResolved() const;
    // The one road by which this process changes the library: the change is applied to the
    // file's current content under its lock. A failure leaves the library and sets errorMessage.
    void updateLibrary(const std::function<void(CreditLibrary&)>& change);

    // Opening folders and reading photos.
    void open(const Paths& urls);
    void addPhotos(const Paths& urls);
    void clear();
    void rememberRecent(const Path& folder);
    Paths collectPhotos(const Paths& urls, const Paths& folders);
    void makeRows(const Paths& ordered, const std::map<Path, PhotoRow>& keep);
    void startReading(const std::optional<std::set<Path>>& only = std::nullopt);
    void mergeRead(const Rows& read);
    Rows selectedRows() const;
    std::vector<std::string> codesForPhoto(const Path& photo) const;
    void recoverLeftovers(const Paths& folders);
    static void trashLeftover(const Path& item);
    const std::optional<PendingOpen>& pendingOpen() const { return pendingOpen_; }
    // Clears the deferred Open or Add and runs it; the end of an apply or restore calls it.
    void runPendingOpen();

    // Discards a leftover; the Trash by default.
    LeftoverOutcome::TrashOperation leftoverTrash = &CreditModel::trashLeftover;
    // Told, on the main thread, what a leftover scan settled; not called for a clean scan.
    std::function<void(const std::vector<LeftoverOutcome>&)> onLeftovers;
    // "Camera Bodies.json" of the family folder, read once per reading, announcing nothing.
    CameraBodiesFile cameraBodiesFile;

    // Derived values of the photo list, computed on every call.
    std::optional<PhotoPlan> planRow(const PhotoRow& row, const CreditResolved& resolved) const;
    RowState rowState(const PhotoRow& row, const CreditResolved& resolved) const;
    Rows filteredRows(const CreditResolved& resolved) const;
    Rows rowsToApply() const;
    int hiddenByFilter() const;
    StateCounts stateCounts(const CreditResolved& resolved) const;
    MissingCount missingAfterApply(const CreditResolved& resolved, JobKind kind) const;
    std::map<RightsIssue, int> rightsIssueCounts() const;
    std::vector<std::string> knownAuthors() const;
    JobKind activeJobKind() const;
    std::vector<std::pair<std::string, int>> bodiesInPhotos() const;

    // Template editing: readers of the scope.
    std::optional<CreditProject> scopeProject() const;
    std::optional<CreditPhotographer> scopePhotographer() const;
    CreditResolved scopeResolved() const;
    FieldRule scopeRule(IPTCField field) const;
    std::vector<std::string> scopeKeywords() const;
    std::vector<CreditCodeList::Entry> activeCodeEntries() const;
    std::vector<CreditProject> openProjects() const;
    std::vector<CreditProject> archivedProjects() const;

    // Changes to run inside updateLibrary; each finds its target by id and does nothing without one.
    static void changeScopeLayer(CreditLibrary& library, const TemplateScope& scope,
                                 const std::function<void(CreditLayer&)>& change);
    static void updateProject(CreditLibrary& library, const std::string& id,
                              const std::function<void(CreditProject&)>& change);
    static void updatePhotographer(CreditLibrary& library, const std::string& id,
                                   const std::function<void(CreditPhotographer&)>& change);

    // Operations on projects and photographers; the follow-ups run even when the save failed.
    std::string newProject(std::optional<std::string> name = std::nullopt);
    std::string newPhotographer(std::optional<std::string> name, std::vector<std::string> bodies);
    void duplicateProject(const std::string& id);
    void renameProject(const std::string& id, std::string_view name);
    void setArchived(bool archived, const std::string& id);
    void deleteProject(const std::string& id);
    void setActiveProject(const OptionalText& id);
    void resetFieldToGlobal(IPTCField field);
    void takeFromSelectedPhoto();

Q_SIGNALS:
    void libraryChanged();
    void scopeChanged();
    void activeProjectIDChanged();
    void folderChanged();
    void includesSubfoldersChanged();
    void rowsChanged();
    void selectionChanged();
    void filterChanged();
    void isReadingChanged();
    void isApplyingChanged();
    void progressChanged();
    void undoMessageChanged();
    void errorMessageChanged();
    void recentFoldersChanged();
    void isStoppingChanged();

private:
    void cancelRead();
    void mergeChunk(std::uint64_t generation, const Rows& read, bool last);
    Paths foldersAmong(const Paths& urls) const;
    const CreditProject* activeProject() const;
    std::vector<RightsIssue> rightsIssues(const PhotoRow& row, const std::vector<std::string>& authors,
                                          JobKind kind) const;

    CreditLibraryFile libraryFile_;
    CreditLibrary library_;
    TemplateScope scope_;
    OptionalText activeProjectID_;
    OptionalPath folder_;
    bool includesSubfolders_ = false;
    Rows rows_;
    Selection selection_;
    PhotoFilter filter_ = PhotoFilter::all;
    bool isReading_ = false;
    bool isApplying_ = false;
    Progress progress_;
    OptionalText undoMessage_;
    OptionalText errorMessage_;
    Paths recentFolders_;
    UserDefaults& defaults_;
    Path journalFolder_;
    std::optional<PendingOpen> pendingOpen_;
    std::shared_ptr<StopSignal> stopSignal_ = std::make_shared<StopSignal>();
    bool isStopping_ = false;

    // A read in flight is cancelled by its flag; its merges are dropped by the generation.
    QThreadPool readPool_;
    std::uint64_t readGeneration_ = 0;
    std::shared_ptr<std::atomic<bool>> readCancel_;
    // Leftover scans run one at a time, in the order asked for.
    std::unique_ptr<SerialExecutor> leftoverScans_;
    FamilyNotifications::Observation libraryObservation_;
};

}  // namespace varnelt::workspace
