#pragma once
// The workspace model: the credit library with the layer the template panel shows, the open
// photos and their reading, the user's settings, and the derived values of the photo list.
// Everything here belongs to the main thread; background work gets copies and answers through
// queued calls, which Qt drops once the model is gone.
#include <QFuture>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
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
#include "platform/sys_seam.hpp"
#include "vocabulary/camera_bodies_file.hpp"
#include "workspace/apply_batch.hpp"
#include "workspace/apply_outcome.hpp"
#include "workspace/folder_watcher.hpp"
#include "workspace/photo_row.hpp"
#include "workspace/row_state.hpp"
#include "workspace/template_scope.hpp"
#include "workspace/worker_pool.hpp"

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
    Q_PROPERTY(bool isListing READ isListing NOTIFY isListingChanged)
    Q_PROPERTY(bool isApplying READ isApplying WRITE setIsApplying NOTIFY isApplyingChanged)
    Q_PROPERTY(varnelt::workspace::Progress progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(
        varnelt::workspace::OptionalOutcome lastOutcome READ lastOutcome WRITE setLastOutcome NOTIFY lastOutcomeChanged)
    Q_PROPERTY(
        varnelt::workspace::OptionalText undoMessage READ undoMessage WRITE setUndoMessage NOTIFY undoMessageChanged)
    Q_PROPERTY(varnelt::workspace::OptionalText errorMessage READ errorMessage WRITE setErrorMessage NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(
        varnelt::workspace::Paths recentFolders READ recentFolders WRITE setRecentFolders NOTIFY recentFoldersChanged)
    Q_PROPERTY(bool isStopping READ isStopping WRITE setIsStopping NOTIFY isStoppingChanged)
    // Bib reading (credit_model_bibs.cpp).
    Q_PROPERTY(bool isReadingBibs READ isReadingBibs WRITE setIsReadingBibs NOTIFY isReadingBibsChanged)
    Q_PROPERTY(varnelt::workspace::Progress bibProgress READ bibProgress WRITE setBibProgress NOTIFY bibProgressChanged)
    Q_PROPERTY(varnelt::workspace::OptionalText bibMessage READ bibMessage WRITE setBibMessage NOTIFY bibMessageChanged)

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
    const Rows& rows() const { return *rows_; }
    // Rows compare by URL, current values and read error only.
    void setRows(Rows value);
    // Moves on whenever the list's photos or their order change; a row read again keeps it.
    std::uint64_t rowsRevision() const { return rowsRevision_; }
    const Selection& selection() const { return selection_; }
    void setSelection(Selection value);
    PhotoFilter filter() const { return filter_; }
    void setFilter(PhotoFilter value);  // an equal filter does nothing at all
    // Set from the start of an opening until its last row is read: an opening is listed first.
    bool isReading() const { return isReading_; }
    void setIsReading(bool value);
    // From the start of an opening until its rows are set (opened says so).
    bool isListing() const { return isListing_; }
    bool isApplying() const { return isApplying_; }
    void setIsApplying(bool value);
    Progress progress() const { return progress_; }
    void setProgress(Progress value);  // always announced
    const OptionalOutcome& lastOutcome() const { return lastOutcome_; }
    // A different outcome also clears undoMessage.
    void setLastOutcome(OptionalOutcome value);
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
    // Whether it saved: a failure announces no library change, so a view shows the stored values again.
    // It waits for the saves handed over before it, which keeps every change in order.
    bool updateLibrary(const std::function<void(CreditLibrary&)>& change);
    // The same road without waiting: the library shows the change at once, and keeps showing it
    // over reloads, while the library's own worker saves it after the changes before it; changes
    // waiting together are saved as one. A change must give the same library when run twice (it
    // sets, never appends). A failed save shows the stored library again and sets errorMessage.
    void updateLibraryLater(std::function<void(CreditLibrary&)> change);
    // Returns once every change handed over is saved or has failed; quitting calls it.
    void waitForLibrarySaves();
    // Installed on the save worker around each save, for tests that fail or stop its calls.
    sys::Hook* saveHook = nullptr;

    // Opening folders and reading photos. open starts the opening and returns with the list
    // empty; the listing, sort and rows are made on a worker, and opened() is sent once the rows
    // (and folder, recent folders and a message for an unreadable folder) are set. A later open
    // or clear cancels an opening still being listed; its rows never arrive.
    void open(const Paths& urls);
    // While a list is being made the photos are added once it is set.
    void addPhotos(const Paths& urls);
    void clear();
    // Standardized; a folder whose path is not UTF-8 is not remembered.
    void rememberRecent(const Path& folder);
    Paths collectPhotos(const Paths& urls, const Paths& folders);
    // What an opening lists, made on any thread: the folders among the URLs, the photos in
    // order, and the message for the last folder that could not be read.
    struct Listing {
        Paths folders;
        Paths photos;
        OptionalText unreadable;
    };
    static Listing listPhotos(const Paths& urls, const std::optional<Paths>& knownFolders, bool includesSubfolders,
                              const std::atomic<bool>* cancelled = nullptr);
    void makeRows(const Paths& ordered, const std::map<Path, PhotoRow>& keep);
    void startReading(const std::optional<std::set<Path>>& only = std::nullopt);
    void mergeRead(const Rows& read);
    Rows selectedRows() const;
    // Where a photo is in rows(), by its URL's text.
    std::optional<std::size_t> placeOf(const Path& url) const;
    // The places of the selected photos, in the rows' order.
    std::vector<std::size_t> selectedPlaces() const;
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

    // Derived values of the photo list. planRow and rowState judge the row given afresh. The
    // filters, counts and rights issues read the judgements: every row's state under the active
    // template and its rights issues, made on a worker after each change of the rows, the library
    // or the active project. Until they come (judged() says so) the previous ones stay in force;
    // a row the judgements in force do not know counts as being read, with no issue.
    std::optional<PhotoPlan> planRow(const PhotoRow& row, const CreditResolved& resolved) const;
    RowState rowState(const PhotoRow& row, const CreditResolved& resolved) const;
    // True from a change of the judgements' inputs until judged() is sent for it.
    bool isJudging() const;
    // The places in rows() the filter lets through, and those rows.
    std::vector<std::size_t> filteredIndices() const;
    Rows filteredRows() const;
    Rows rowsToApply() const;
    int hiddenByFilter() const;
    // Under the active template the judgements are counted; another template judges every row
    // to apply afresh.
    StateCounts stateCounts(const CreditResolved& resolved) const;
    MissingCount missingAfterApply(const CreditResolved& resolved, JobKind kind) const;
    std::map<RightsIssue, int> rightsIssueCounts() const;
    // Photos the apply writes into (not the signed ones) that have a rights issue.
    int toFixCount() const;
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

    // Applying, stopping, the history of applies and undo ----------------------------------------
    // (credit_model_apply.cpp and credit_model_history.cpp)

    // What an apply under the template would change, one line per change shared by its photos.
    std::vector<ConfirmLine> confirmLines(const CreditResolved& resolved) const;
    // Photos that would be written to an .xmp sidecar, then inside the file.
    std::pair<int, int> destinationCounts(const CreditResolved& resolved) const;
    bool canApplyWithoutAsking(bool onlyGlobal) const;
    // The Apply button's question: whether the apply can run without asking, answered on the main
    // thread. More rows to apply than plansHereUpTo are planned on the judge worker from a snapshot
    // of the rows and the template taken by value; the plans stay for the confirm sheet's lines and
    // counts and for the apply that follows while the rows, the selection, the filter and the
    // template stay as they were. Inputs changed before the plans come make them again.
    void askApply(bool onlyGlobal, std::function<void(bool withoutAsking)> answer);
    // Fewer rows than this are planned on the main thread at once; tests set it to 0.
    std::size_t plansHereUpTo = 256;
    // Writes the rows to apply in batches of 16, one journal for the run; finishes once the rows
    // are read again and a deferred open has run. Does nothing while busy. A filter that needs
    // the judgements makes it wait for fresh ones.
    QFuture<void> apply(bool onlyGlobal = false);
    // The photo being written finishes; no other starts.
    void stop();
    // Finishes when no apply runs or the time is up, looking every 100 ms.
    QFuture<void> waitWhileApplying(std::chrono::milliseconds duration);
    // The journals that can still be restored, newest first.
    std::vector<Job> jobs() const;
    // The same for a journal folder; reads every journal, so a window calls it off the main thread.
    static std::vector<Job> jobs(const Path& journalFolder);
    // Puts back every photo of a journal, last entry first, and retires the journal when all went
    // back. Zeros at once while an apply or restore runs.
    QFuture<UndoOutcome> restore(const Path& journal);
    // Restores the last apply's journal and says how it went; nothing while busy.
    QFuture<void> undoLastApply();

    // Writes one photo of an apply, off the main thread; when empty, each batch is written by
    // the credit writer's group form (writeBatch).
    PhotoWriter photoWriter;
    // Runs off the main thread before each photo of an apply is started, on either road, just
    // before the stop signal is read; tests act between photos through it.
    std::function<void()> beforeEachPhoto;

    // Import and export, bib reading, the folder watcher -------------------------------------
    // (credit_model_import.cpp, credit_model_bibs.cpp, credit_model_watcher.cpp)

    // The project file of the project with that id; std::system_error ENOENT when there is none.
    std::string exportProject(const std::string& id) const;
    // A project file's project added with a new id, not archived, and made active. A file that
    // does not decode throws and changes nothing.
    void importProject(std::string_view bytes);
    // A new project per XMP template with known fields, named after the file, the last made
    // active; each file that gives none is one line of errorMessage. The number made.
    int importTemplates(const Paths& urls);
    // The template the panel shows, for the camera sheet and the exported XMP template.
    CreditResolved exportResolved() const;

    bool isReadingBibs() const { return isReadingBibs_; }
    void setIsReadingBibs(bool value);
    Progress bibProgress() const { return bibProgress_; }
    void setBibProgress(Progress value);  // always announced
    const OptionalText& bibMessage() const { return bibMessage_; }
    void setBibMessage(OptionalText value);
    // The known numbers found in one photo (absent when it cannot be read); BibReader::read with
    // the system's text recognition unless a test puts another here. Runs on a pool thread.
    using BibRead = std::function<std::optional<std::vector<std::string>>(
        const Path& photo, const std::set<std::string>& known, std::uint32_t largestSide)>;
    BibRead bibReader = systemBibReader();
    static BibRead systemBibReader();
    // What one photo gave: its codes, or none when the reader failed on it.
    using BibFound = std::vector<std::pair<Path, std::optional<std::vector<std::string>>>>;
    // The selected rows, else the rows without bib numbers yet; never twins, signed or unsupported.
    Rows bibRows() const;
    // Reads the bib numbers of bibRows in batches of 8 and stores each batch in the project active
    // at the start; a photo whose path is not UTF-8 cannot keep numbers and counts as not read.
    // Finishes at once when there is no project, no known number or no photo, or a reading runs.
    QFuture<void> readBibs();
    // The numbers found put under each photo's path in that project; a photo without numbers
    // keeps what it had, and one whose path is not UTF-8 is passed over.
    static void storeBibCodes(CreditLibrary& library, const std::string& projectID, const BibFound& found);

    // The one folder watcher, built at start with the journal folder and the settings.
    FolderWatcher& watcher() const { return *watcher_; }
    // The watcher's template: activeResolved while the model exists, an empty global after.
    std::function<CreditResolved()> activeResolvedForWatcher() const;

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
    void isListingChanged();
    // An opening has set its rows; cancelled openings send nothing.
    void opened();
    // Fresh judgements of the rows are in force; a change made meanwhile sends it only once its
    // own judgements come.
    void judged();
    void isApplyingChanged();
    void progressChanged();
    void lastOutcomeChanged();
    void undoMessageChanged();
    void errorMessageChanged();
    void recentFoldersChanged();
    void isStoppingChanged();
    void isReadingBibsChanged();
    void bibProgressChanged();
    void bibMessageChanged();

private:
    void cancelRead();
    // Reads the rows of a list just made from these paths, in their order.
    void startFreshRead(Paths ordered);
    // Reads count rows, the i-th given by rowAt on the reading thread, merging them in chunks.
    void readInBackground(std::size_t count, std::function<PhotoRow(std::size_t)> rowAt);
    void mergeChunk(std::uint64_t generation, const Rows& read, bool last);
    void readingDone();
    // Runs once the rows read so far are in the list (at once unless a judging holds them back).
    void afterReadsMerged(std::function<void()> then);
    static Paths foldersAmong(const Paths& urls);
    void setIsListing(bool value);
    // The rows of a finished listing, on the main thread; dropped when the opening was cancelled.
    using PlaceIndex = std::unordered_map<std::string, std::size_t>;
    static PlaceIndex placesIn(const Rows& rows);
    // The folders scanned for leftovers come made with the rows.
    void listed(std::uint64_t generation, const Path& first, Listing listing, Rows made, PlaceIndex places,
                Paths scanned);
    void cancelListing();
    // Old rows are freed on the lister: a large list takes tens of milliseconds to free.
    void retireRows();
    void placedAnew();
    const CreditProject* activeProject() const;
    // The judgements: every row's state and rights issues. Each change of the rows, the library or
    // the active project moves judgedRevision_ on and asks for a judging on the judge worker, from
    // a snapshot of the rows and the inputs taken by value; an answer made for an older revision
    // is dropped, and the worker gives it up as soon as it sees a later one asked.
    struct JudgeInputs;
    struct Judgement;
    void rowInputsChanged();
    void startEmptyJudged();
    void startJudging();
    void judgingDone(std::shared_ptr<Judgement> made);
    JudgeInputs judgeInputs() const;
    // The rows at these places were replaced and nothing else changed.
    void rejudgeRows(const std::vector<std::size_t>& places);
    // The judgements in force when they fit the rows as they are placed now, else none.
    const Judgement* usableJudgement() const;
    std::vector<std::size_t> indicesToApply() const;
    // Runs once fresh judgements are in force (at once when they are).
    void whenJudged(std::function<void()> then);
    // Rows changed in place are copied first while a worker still reads them.
    Rows& editableRows();
    // A worker hands its snapshot of the rows back to be let go on the main thread: every change
    // of the rows' count then happens there, so editableRows() reads it exactly, and the worker's
    // reads come before it through the queued call.
    void dropHere(std::shared_ptr<const Rows> rows);
    std::uint64_t judgedRevision_ = 0;
    std::uint64_t rowsRevision_ = 0;
    std::shared_ptr<Judgement> judgement_;
    bool judgingAsked_ = false;
    std::shared_ptr<std::atomic<std::uint64_t>> latestJudging_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Judgings still reading a snapshot of the rows; rows read meanwhile are held, then merged.
    int judgesHolding_ = 0;
    void judgeLetGo();
    std::vector<Rows> heldReads_;
    std::vector<std::function<void()>> afterHeldReads_;
    std::vector<std::function<void()>> afterJudged_;
    std::unique_ptr<SerialExecutor> judge_;

    // Applying and restoring.
    struct ApplyRun;
    // What the plans of an apply were made from; plans with another key are stale.
    struct PlanKey {
        std::uint64_t judged = 0;
        std::uint64_t rowsRevision = 0;
        std::uint64_t rowsEdits = 0;
        std::vector<std::size_t> places;
        bool operator==(const PlanKey&) const = default;
    };
    using PhotoCodes = std::optional<std::map<std::string, std::vector<std::string>>>;
    struct ApplyPlans {
        PlanKey key;
        CreditResolved resolved;
        JobKind kind;
        std::vector<WriteItem> items;
        int rows = 0;
        int unreadable = 0;
        int signed_ = 0;
        std::vector<ConfirmLine> lines;
        std::pair<int, int> destinations;
        MissingCount missing;
    };
    // Made on any thread from what it is given.
    static std::optional<PhotoPlan> planWith(const PhotoRow& row, const CreditResolved& resolved,
                                             const PhotoCodes& codes);
    static std::shared_ptr<const ApplyPlans> makePlans(const Rows& rows, PlanKey key, CreditResolved resolved,
                                                       JobKind kind, const PhotoCodes& codes);
    // What the photo lacks for the kind once the plan is written, counted in.
    static void countMissing(MissingCount& count, const PhotoRow& row, const PhotoPlan& plan, JobKind kind);
    CreditResolved resolvedFor(bool onlyGlobal) const;
    PlanKey planKey() const;
    // The plans last made when they fit the rows to apply and this template, else none.
    const ApplyPlans* freshPlans(const CreditResolved& resolved) const;
    // Hands fresh plans for the template to then, at once or from the judge worker.
    void planApply(bool onlyGlobal, std::function<void(const std::shared_ptr<const ApplyPlans>&)> then);
    void startApplyRun(const std::shared_ptr<ApplyRun>& run, const ApplyPlans& plans);
    std::shared_ptr<const ApplyPlans> plans_;
    void startBatch(const std::shared_ptr<ApplyRun>& run);
    void batchDone(const std::shared_ptr<ApplyRun>& run, std::size_t start, std::vector<WriteResult> results);
    void closeApply(const std::shared_ptr<ApplyRun>& run, bool countStopped);
    void restoreJournal(const Path& journal, std::function<void(const UndoOutcome&)> done);
    // Reads the rows at these places (all without) again and merges them; then done.
    void readAgain(std::optional<std::vector<std::size_t>> places, std::function<void()> done);
    void finishBusy();
    WorkerPool applyPool_;

    // Library saves: what the worker saved last, and the changes shown on top of it until their
    // save is done (in order, numbered as handed over).
    using LibraryChange = std::function<void(CreditLibrary&)>;
    struct LibrarySaves;
    // A save's answer: the library it stored (none when it failed, with the reason) and the
    // last change it took.
    void librarySaved(std::uint64_t save, std::uint64_t through, std::optional<CreditLibrary> saved,
                      OptionalText failure);
    CreditLibrary shownLibrary(CreditLibrary stored) const;
    void showLibrary();
    CreditLibrary storedLibrary_;
    std::uint64_t storedSave_ = 0;
    std::vector<std::pair<std::uint64_t, LibraryChange>> unsaved_;
    std::uint64_t handedOver_ = 0;
    std::shared_ptr<LibrarySaves> saves_;
    std::unique_ptr<SerialExecutor> saver_;

    CreditLibraryFile libraryFile_;
    CreditLibrary library_;
    TemplateScope scope_;
    OptionalText activeProjectID_;
    OptionalPath folder_;
    bool includesSubfolders_ = false;
    // Shared with a judging worker, which only reads it; edits in place copy it while shared.
    std::shared_ptr<Rows> rows_ = std::make_shared<Rows>();
    std::uint64_t rowsEdits_ = 0;  // edits of rows_ in place
    // Made at its first use after the rows were placed anew; an opening makes it on the lister.
    mutable PlaceIndex placeIndex_;
    mutable std::optional<std::uint64_t> placeIndexRevision_;
    Selection selection_;
    PhotoFilter filter_ = PhotoFilter::all;
    bool isReading_ = false;
    bool isApplying_ = false;
    Progress progress_;
    OptionalOutcome lastOutcome_;
    OptionalText undoMessage_;
    OptionalText errorMessage_;
    Paths recentFolders_;
    UserDefaults& defaults_;
    Path journalFolder_;
    std::optional<PendingOpen> pendingOpen_;
    std::shared_ptr<StopSignal> stopSignal_ = std::make_shared<StopSignal>();
    bool isStopping_ = false;

    // An opening being listed is cancelled by its flag; its rows are dropped by the generation.
    bool isListing_ = false;
    std::uint64_t listGeneration_ = 0;
    std::shared_ptr<std::atomic<bool>> listCancel_;
    std::unique_ptr<SerialExecutor> lister_;
    Paths addsAfterListing_;

    // A read in flight is cancelled by its flag; its merges are dropped by the generation.
    WorkerPool readPool_;
    std::uint64_t readGeneration_ = 0;
    std::shared_ptr<std::atomic<bool>> readCancel_;
    // Leftover scans run one at a time, in the order asked for.
    std::unique_ptr<SerialExecutor> leftoverScans_;
    FamilyNotifications::Observation libraryObservation_;

    // Bib reading: one batch at a time on its own pool, which waits for it when the model goes.
    struct BibRun;
    void readBibBatch();
    void bibBatchRead(const BibFound& found);
    bool isReadingBibs_ = false;
    Progress bibProgress_;
    OptionalText bibMessage_;
    std::shared_ptr<BibRun> bibRun_;
    WorkerPool bibPool_;
    std::unique_ptr<FolderWatcher> watcher_;
};

}  // namespace varnelt::workspace
