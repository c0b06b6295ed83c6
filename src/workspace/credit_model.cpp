/*
 * Holds the library of templates and the opened photos as rows, and moves slow work off the event
 * loop: saving, listing, reading and judging run on workers that answer with queued calls. Opening
 * goes from listing to rows to a read that comes back in chunks and is merged into those rows.
 * Answers carry a generation or save number, so one that a newer request has overtaken is not
 * taken for current. The destructor ends the workers before the members they use go away.
 */
#include "workspace/credit_model.hpp"

#include <QMetaObject>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/path_text.hpp"
#include "platform/trash.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/photo_file_lock.hpp"
#include "workspace/failure_text.hpp"
#include "workspace/user_text.hpp"
#include "workspace/workspace_settings.hpp"

namespace varnelt::workspace {

namespace fs = std::filesystem;

namespace {

// Photos read between two answers to the model: a folder of 130 comes back as 64, 64 and 2.
constexpr std::size_t kReadChunk = 64;
constexpr std::size_t kRecentFolders = 10;
// More merged rows than this go to the judge worker. An ordinary chunk of 64 stays below it and is
// judged in place; reads held during a judging are merged one by one, so they keep to their own
// sizes.
constexpr std::size_t kRejudgedHere = 256;
constexpr std::size_t kRowSlices = 4;

// Returns whether the value differs from the stored one, which is the setters' cue to signal. A
// value that compares equal is moved in as well, but reports false, so no signal goes out.
template <class T>
bool assign(T& stored, T value) {
    if (stored == value) {
        stored = std::move(value);
        return false;
    }
    stored = std::move(value);
    return true;
}

// The folders opened and those of the photos; sorted photos share parents in runs, which are
// taken once.
Paths scannedFolders(const Paths& folders, const Paths& photos) {
    Paths scanned = folders;
    for (const auto& photo : photos) {
        Path parent = photo.parent_path();
        // Only the last folder taken is compared, so a parent can still come twice when the photos
        // aren't grouped by folder; recoverLeftovers drops such repeats. Folder a with photos a/1,
        // a/2 and b/3 gives a, b.
        if (scanned.empty() || scanned.back().native() != parent.native()) scanned.push_back(std::move(parent));
    }
    return scanned;
}

bool sameRowsForViews(const Rows& a, const Rows& b) { return a == b; }

// True when both lists hold the same photos in the same order, whatever else the rows say. The
// place index then still fits the new list.
bool samePlaces(const Rows& a, const Rows& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PhotoRow& x, const PhotoRow& y) { return x.url == y.url; });
}

std::string saveFailure(const std::string& reason) {
    return userText(QT_TRANSLATE_NOOP("CreditModel", "The templates could not be saved: %1"))
        .arg(QString::fromStdString(reason))
        .toStdString();
}

}  // namespace

// What the model shares with its save worker. Every save of the library runs on that one worker,
// so saves keep the order in which they were handed over.
struct CreditModel::LibrarySaves {
    explicit LibrarySaves(CreditLibraryFile libraryFile) : file(std::move(libraryFile)) {}

    // One locked update of the file, the test hook installed meanwhile. Worker only.
    CreditLibrary save(sys::Hook* hook, const LibraryChange& change) {
        std::optional<sys::ScopedHook> scoped;
        if (hook) scoped.emplace(*hook);
        ++started;
        // Its destructor runs whether the update returns or throws, so a failed save counts as
        // ended too. It stores the number only once the update is over: reloadLibrary relies on a
        // finished number meaning that the file already has that save.
        struct Finished {
            LibrarySaves& saves;
            ~Finished() { saves.finished.store(saves.started); }
        } finished{*this};
        return file.update(change);
    }

    // Saves what is waiting as one update and answers the model with what it stored.
    void saveWaiting(sys::Hook* hook, CreditModel* model) {
        // Each later change posts a task of its own, but the first task to run takes all that
        // wait. If changes 1, 2 and 3 are queued behind a slow save, one update stores the three,
        // the answer says "through 3", and the other two tasks find nothing and return.
        std::vector<std::pair<std::uint64_t, LibraryChange>> batch;
        {
            // The lock covers the swap alone, so the model can go on handing over changes while
            // the file is being written.
            std::lock_guard lock(mutex);
            batch.swap(waiting);
        }
        if (batch.empty()) return;
        std::optional<CreditLibrary> saved;
        OptionalText failure;
        try {
            // The changes run in the order of their numbers, each on the result of the one before.
            saved = save(hook, [&](CreditLibrary& library) {
                for (const auto& [number, change] : batch) change(library);
            });
        } catch (const std::exception& error) { failure = writeFailureText(error); }
        // The answer is queued because the library and its signals belong to the model's thread.
        // The save number is copied here, on the worker, where started may be read.
        QMetaObject::invokeMethod(
            model,
            [model, number = started, through = batch.back().first, saved = std::move(saved),
             failure = std::move(failure)]() mutable {
                model->librarySaved(number, through, std::move(saved),
                                    failure ? std::optional(saveFailure(*failure)) : std::nullopt);
            },
            Qt::QueuedConnection);
    }

    const CreditLibraryFile file;
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, LibraryChange>> waiting;  // under mutex
    std::uint64_t started = 0;                                     // worker only
    std::atomic<std::uint64_t> finished{0};                        // saves ended, saved or not
};

CreditModel::CreditModel(CreditLibraryFile libraryFile, UserDefaults& defaults, Path journalFolder, QObject* parent)
    : QObject(parent),
      cameraBodiesFile{CasaComune::cartella() / "Camera Bodies.json", false},
      saves_(std::make_shared<LibrarySaves>(libraryFile)),
      saver_(std::make_unique<SerialExecutor>("library saves")),
      libraryFile_(std::move(libraryFile)),
      defaults_(defaults),
      journalFolder_(std::move(journalFolder)),
      lister_(std::make_unique<SerialExecutor>("folder listing")),
      leftoverScans_(std::make_unique<SerialExecutor>("leftover scans")) {
    judge_ = std::make_unique<SerialExecutor>("row judging");
    watcher_ = std::make_unique<FolderWatcher>(journalFolder_, defaults_);
    // A library that can't be loaded starts empty; the flags asked below then say which of the
    // three reasons to show.
    library_ = libraryFile_.load().value_or(CreditLibrary{});
    // storedLibrary_ is the last known content of the file; library_ is that content with the
    // unsaved changes on top. They start out equal.
    storedLibrary_ = library_;
    if (libraryFile_.isNewer())
        errorMessage_ = userString(
            "The global and the projects were saved by a newer Varnelt Rivodi: update the app to change them. "
            "Nothing is lost.");
    else if (libraryFile_.isUnreadable())
        errorMessage_ = userString(
            "The file with the global and the projects can't be opened right now: Rivodi won't change it until it "
            "can be read again. Check the disk or its permissions and reopen Rivodi.");
    else if (libraryFile_.isDamaged())
        errorMessage_ = userString(
            "The file with the global and the projects can't be read: it's kept aside the first time you change "
            "something, and Rivodi starts empty.");

    // The settings are read against the library, so this has to come after the load.
    const auto settings = WorkspaceSettings::read(defaults_, library_);
    recentFolders_ = settings.recentFolders;
    // No folder is open yet, so this can't start a listing.
    setIncludesSubfolders(settings.includesSubfolders);
    if (settings.activeProject) {
        activeProjectID_ = settings.activeProject;
        scope_ = TemplateScope::project(*settings.activeProject);
    }
    watcher_->resolved = activeResolvedForWatcher();
    // No rows yet: their judgements are already in force.
    startEmptyJudged();

    // The notice carries no sender worth trusting: it only makes the model read the file again.
    // In-process delivery comes inside the saver's lock, so the reload is queued, never run here.
    auto notifications = libraryFile_.notifications ? libraryFile_.notifications : FamilyNotifications::standard();
    libraryObservation_ = notifications->observe(CreditLibraryFile::changedNotification(), [this] {
        QMetaObject::invokeMethod(
            this, [this] { reloadLibrary(); }, Qt::QueuedConnection);
    });
}

CreditModel::~CreditModel() {
    // Once these return no worker touches the model; what they queued dies with it. The saves
    // handed over still reach the file.
    saver_.reset();
    latestJudging_->store(0);
    judge_.reset();
    libraryObservation_.stop();
    // The flag goes up before the lister is destroyed, so that a long listing gives up early
    // instead of holding the destructor.
    if (listCancel_) listCancel_->store(true);
    lister_.reset();
    applyPool_.waitForDone();
    leftoverScans_.reset();
    // Cancelling first lets the wait below end after the photo in hand rather than after the whole
    // folder.
    cancelRead();
    readPool_.waitForDone();
}

// Setters ---------------------------------------------------------------------------------------

void CreditModel::setLibrary(CreditLibrary value) {
    if (!assign(library_, std::move(value))) return;
    // Row judgements depend on the library, so they are renewed before the change is announced.
    rowInputsChanged();
    Q_EMIT libraryChanged();
}
void CreditModel::setScope(TemplateScope value) {
    if (assign(scope_, std::move(value))) Q_EMIT scopeChanged();
}
void CreditModel::setActiveProjectID(OptionalText value) {
    if (!assign(activeProjectID_, std::move(value))) return;
    rowInputsChanged();
    Q_EMIT activeProjectIDChanged();
}
void CreditModel::setFolder(OptionalPath value) {
    if (assign(folder_, std::move(value))) Q_EMIT folderChanged();
}
void CreditModel::setIncludesSubfolders(bool value) {
    const bool previous = includesSubfolders_;
    if (assign(includesSubfolders_, value)) Q_EMIT includesSubfoldersChanged();
    if (previous == value) return;
    defaults_.setValue(SettingsKey::includesSubfolders, value);
    // The listing depends on this setting, so an open folder is listed again from the start.
    if (folder_) open({*folder_});
}
void CreditModel::setRows(Rows value) {
    const bool changed = !sameRowsForViews(*rows_, value);
    // A new list with the same photos in the same order keeps its place index and the reads still
    // held for it; only a change of places discards them.
    if (changed && !samePlaces(*rows_, value)) placedAnew();
    // Counted even when the rows compare equal, because the list object is replaced: a fresh
    // layout still being made from the old one must not be put in its place.
    ++rowsEdits_;
    // The old list is freed where the last of its readers lets it go.
    rows_ = std::make_shared<Rows>(std::move(value));
    rowInputsChanged();
    if (changed) Q_EMIT rowsChanged();
}
void CreditModel::setSelection(Selection value) {
    if (assign(selection_, std::move(value))) Q_EMIT selectionChanged();
}
void CreditModel::setFilter(PhotoFilter value) {
    if (filter_ == value) return;
    filter_ = value;
    Q_EMIT filterChanged();
}
void CreditModel::setIsReading(bool value) {
    if (assign(isReading_, value)) Q_EMIT isReadingChanged();
}
void CreditModel::setIsApplying(bool value) {
    if (assign(isApplying_, value)) Q_EMIT isApplyingChanged();
}
void CreditModel::setProgress(Progress value) {
    progress_ = value;
    Q_EMIT progressChanged();
}
void CreditModel::setLastOutcome(OptionalOutcome value) {
    // The undo message speaks of the previous outcome, so a new outcome clears it. An equal
    // outcome leaves it standing.
    if (!assign(lastOutcome_, std::move(value))) return;
    Q_EMIT lastOutcomeChanged();
    setUndoMessage(std::nullopt);
}
void CreditModel::setUndoMessage(OptionalText value) {
    if (assign(undoMessage_, std::move(value))) Q_EMIT undoMessageChanged();
}
void CreditModel::setErrorMessage(OptionalText value) {
    if (assign(errorMessage_, std::move(value))) Q_EMIT errorMessageChanged();
}
void CreditModel::setRecentFolders(Paths value) {
    if (assign(recentFolders_, std::move(value))) Q_EMIT recentFoldersChanged();
}
void CreditModel::setIsStopping(bool value) {
    if (assign(isStopping_, value)) Q_EMIT isStoppingChanged();
}

// The library ------------------------------------------------------------------------------------

void CreditModel::reloadLibrary() {
    // Saves finished before the load are in it; an answer of theirs still on its way is older.
    const std::uint64_t finished = saves_->finished.load();
    auto loaded = libraryFile_.load();
    // Without a loaded library the one on show stays, rather than giving way to an empty one.
    if (!loaded) return;
    storedLibrary_ = std::move(*loaded);
    // Answers numbered up to this one no longer replace storedLibrary_. If save 4 ended before the
    // load, its answer may still be queued, and it must not put back a state older than the one
    // just read.
    storedSave_ = std::max(storedSave_, finished);
    // Changes not yet saved are laid over the loaded library, so a reload doesn't make them vanish
    // from view.
    CreditLibrary shown = shownLibrary(storedLibrary_);
    if (shown == library_) return;
    setLibrary(std::move(shown));
    // The new library may lack the active project or the template on show. The project is then
    // deselected and the scope falls back to the global, so neither keeps an id that leads
    // nowhere.
    if (!library_.project(activeProjectID_)) setActiveProjectID(std::nullopt);
    if (scope_.caso == TemplateScope::Case::project && !library_.project(scope_.id)) setScope(TemplateScope::global());
    if (scope_.caso == TemplateScope::Case::photographer && !library_.global.photographer(scope_.id))
        setScope(TemplateScope::global());
}

const CreditProject* CreditModel::activeProject() const { return library_.project(activeProjectID_); }

CreditResolved CreditModel::activeResolved() const {
    const CreditProject* project = activeProject();
    // With no active project the result comes from the global alone.
    return CreditResolved::resolve(library_.global, project ? std::optional(*project) : std::nullopt);
}

// Saves on the worker and waits for the answer, so the caller knows at once whether the change is
// stored. False means it was not, and the error message is set.
bool CreditModel::updateLibrary(const std::function<void(CreditLibrary&)>& change) {
    // Changes up to this number were posted before this one and the worker runs tasks in order, so
    // their saves have ended by the time this one has. A success here therefore retires them from
    // unsaved_ as well.
    const std::uint64_t through = handedOver_;
    try {
        auto [saved, save] = saver_->call([&] {
            CreditLibrary library = saves_->save(saveHook, change);
            // The number is read inside the task, since started belongs to the worker.
            return std::pair(std::move(library), saves_->started);
        });
        librarySaved(save, through, std::move(saved), std::nullopt);
        return true;
    } catch (const std::exception& error) {
        // Changes handed over before keep showing until their own answers come.
        setErrorMessage(saveFailure(writeFailureText(error)));
        return false;
    }
}

// Shows the change at once and saves it behind the scenes. The change can run many times, over the
// library on show and over the one in the file, so it must depend on its argument alone and stand
// being repeated.
void CreditModel::updateLibraryLater(std::function<void(CreditLibrary&)> change) {
    const std::uint64_t number = ++handedOver_;
    // This copy serves the display until its save is answered; the one in waiting goes to the
    // file.
    unsaved_.emplace_back(number, change);
    {
        std::lock_guard lock(saves_->mutex);
        saves_->waiting.emplace_back(number, std::move(change));
    }
    // The task shares ownership of the save state. The model's pointer stays valid because the
    // destructor ends the saver first.
    saver_->post([saves = saves_, hook = saveHook, this] { saves->saveWaiting(hook, this); });
    showLibrary();
}

void CreditModel::waitForLibrarySaves() {
    // An empty task at the end of the queue returns only after the saves before it. Their queued
    // answers may still be waiting for the event loop.
    saver_->call([] {});
}

void CreditModel::librarySaved(std::uint64_t save, std::uint64_t through, std::optional<CreditLibrary> saved,
                               OptionalText failure) {
    // An older save must not replace a newer state taken from a reload or a later save.
    if (saved && save > storedSave_) {
        storedLibrary_ = std::move(*saved);
        storedSave_ = save;
    }
    // Dropped after a failure too: the display then falls back to what is stored. With 1, 2 and 3
    // unsaved and through at 2, only change 3 is still laid over the stored library.
    std::erase_if(unsaved_, [through](const auto& entry) { return entry.first <= through; });
    showLibrary();
    if (failure) setErrorMessage(std::move(failure));
}

// Works on its own copy, so the stored library never takes in a change that isn't saved.
CreditLibrary CreditModel::shownLibrary(CreditLibrary stored) const {
    for (const auto& [number, change] : unsaved_) change(stored);
    return stored;
}

void CreditModel::showLibrary() {
    CreditLibrary shown = shownLibrary(storedLibrary_);
    if (!(shown == library_)) setLibrary(std::move(shown));
}

// Opening and reading ----------------------------------------------------------------------------

Paths CreditModel::foldersAmong(const Paths& urls) {
    Paths folders;
    for (const auto& url : urls) {
        std::error_code error;
        // With the error argument a path that can't be examined counts as no folder instead of
        // throwing.
        if (fs::is_directory(url, error)) folders.push_back(url);
    }
    return folders;
}

void CreditModel::setIsListing(bool value) {
    if (assign(isListing_, value)) Q_EMIT isListingChanged();
}

void CreditModel::cancelListing() {
    // The flag and the generation do different work: the flag makes the worker stop early, while
    // the generation turns away an answer that was already queued when the flag went up.
    ++listGeneration_;
    if (listCancel_) listCancel_->store(true);
    listCancel_.reset();
    addsAfterListing_.clear();
    setIsListing(false);
}

void CreditModel::placedAnew() {
    // A new revision makes placeOf build its index again at the next question.
    ++rowsRevision_;
    ++rowsEdits_;
    // Rows read for the old list have no place in the new one.
    heldReads_.clear();
}

void CreditModel::retireRows() {
    if (rows_->empty()) return;
    // The old rows and index are captured by an empty task, so this thread doesn't spend time
    // freeing a large list. The model holds a new empty list from this moment on.
    lister_->post([old = std::exchange(rows_, std::make_shared<Rows>()), index = std::move(placeIndex_)] {});
    // A moved-from map has no promised content, so it is emptied explicitly.
    placeIndex_.clear();
    placedAnew();
    rowInputsChanged();
    Q_EMIT rowsChanged();
}

void CreditModel::open(const Paths& urls) {
    if (urls.empty()) return;
    if (isApplying_) {
        // An apply in progress must keep its rows. Only the latest request is kept, and
        // runPendingOpen carries it out.
        pendingOpen_ = PendingOpen{urls, false};
        return;
    }
    cancelListing();
    cancelRead();
    retireRows();
    setSelection({});
    setLastOutcome(std::nullopt);
    setIsListing(true);
    // Reading shows as under way from the listing on; startFreshRead turns it off when no photo
    // was found.
    setIsReading(true);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    listCancel_ = cancelled;
    // Taken after cancelListing has raised it, so this listing carries the newest number until the
    // next cancel.
    const std::uint64_t generation = listGeneration_;
    lister_->post([this, urls, cancelled, generation, subfolders = includesSubfolders_] {
        Listing listing = listPhotos(urls, std::nullopt, subfolders, cancelled.get());
        // The place index and the folders to scan are made beside the rows: the first rows of a
        // large folder show that much sooner.
        PlaceIndex places;
        Paths scanned;
        // This thread and the row slices only read listing, and each side writes its own results,
        // so no lock is needed. Its results may be used only after the join.
        std::thread beside([&] {
            CrashWatch::prepareThread();
            places.reserve(listing.photos.size());
            for (std::size_t i = 0; i < listing.photos.size(); ++i) places.emplace(listing.photos[i].native(), i);
            scanned = scannedFolders(listing.folders, listing.photos);
        });
        // The rows are made in a few slices at once.
        const std::size_t count = listing.photos.size();
        const auto total = static_cast<std::int64_t>(count);
        const TimeZone zone = TimeZone::current();
        // Sized in advance so that the slices write separate elements and the vector never
        // reallocates under them.
        Rows made(count);
        const auto makeSlice = [&](std::size_t from, std::size_t to) {
            // The index is the place in the sorted list and the number counts from 1: the first of
            // three photos becomes 1 of 3.
            for (std::size_t i = from; i < to; ++i) {
                if (i % 1024 == 0 && cancelled->load()) return;
                made[i] = PhotoRow::make(listing.photos[i], static_cast<std::int64_t>(i + 1), total, zone);
            }
        };
        inSlices(count, kRowSlices, 4096, makeSlice);
        // The join comes before the cancel check because returning with a joinable std::thread
        // would end the program, and the thread still uses the locals here.
        beside.join();
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            this,
            [this, generation, first = urls.front(), listing = std::move(listing), made = std::move(made),
             places = std::move(places), scanned = std::move(scanned)]() mutable {
                listed(generation, first, std::move(listing), std::move(made), std::move(places), std::move(scanned));
            },
            Qt::QueuedConnection);
    });
}

void CreditModel::listed(std::uint64_t generation, const Path& first, Listing listing, Rows made, PlaceIndex places,
                         Paths scanned) {
    // Another open or a clear came meanwhile. The outdated rows are handed back to the lister to
    // be freed there.
    if (generation != listGeneration_) {
        lister_->post([made = std::move(made), places = std::move(places)] {});
        return;
    }
    listCancel_.reset();
    // "shoot/" and "shoot" are one folder, and one recent entry.
    if (!listing.folders.empty()) {
        setFolder(standardizedPath(listing.folders.front()));
        rememberRecent(*folder_);
    } else {
        setFolder(standardizedPath(first.parent_path()));
    }
    // A folder that could not be read gives a message, yet the photos found elsewhere are still
    // shown.
    if (listing.unreadable) setErrorMessage(std::move(listing.unreadable));
    setRows(std::move(made));
    // The ready index goes in after setRows, which may have raised the revision; tagged with the
    // current one, it spares placeOf a rebuild. The swapped-out index is freed on the lister.
    lister_->post([old = std::exchange(placeIndex_, std::move(places))] {});
    placeIndexRevision_ = rowsRevision_;
    setIsListing(false);
    startFreshRead(std::move(listing.photos));
    recoverLeftovers(scanned);
    // Additions asked for during the listing are moved out first and run last. While isListing_
    // was on, addPhotos would only have put them back in this list.
    Paths adds = std::move(addsAfterListing_);
    addsAfterListing_.clear();
    Q_EMIT opened();
    if (!adds.empty()) addPhotos(adds);
}

void CreditModel::addPhotos(const Paths& urls) {
    if (urls.empty()) return;
    if (isApplying_) {
        // The flag remembers that these were to be added, so the photos already open stay when the
        // apply is over.
        pendingOpen_ = PendingOpen{urls, true};
        return;
    }
    if (isListing_) {
        addsAfterListing_.insert(addsAfterListing_.end(), urls.begin(), urls.end());
        return;
    }
    if (rows_->empty()) {
        open(urls);
        return;
    }
    const Paths folders = foldersAmong(urls);
    // Listed paths are standardized, as those of the rows are, so comparing them finds a photo
    // that is already open.
    std::set<Path> known;
    for (const auto& row : *rows_) known.insert(row.url);
    Paths added;
    for (auto& photo : collectPhotos(urls, folders))
        if (!known.contains(photo)) added.push_back(std::move(photo));
    if (added.empty()) return;
    // Rows already read are carried over with what was read; only the added photos get blank rows.
    std::map<Path, PhotoRow> keep;
    Paths all;
    for (const auto& row : *rows_) {
        keep.emplace(row.url, row);
        all.push_back(row.url);
    }
    all.insert(all.end(), added.begin(), added.end());
    sortPhotos(all);
    makeRows(all, keep);
    setLastOutcome(std::nullopt);
    // Only the added photos are asked for, but startReading also takes rows still unread, since it
    // has just cancelled the read that would have filled them.
    startReading(std::set<Path>(added.begin(), added.end()));
    recoverLeftovers(scannedFolders(folders, added));
}

void CreditModel::runPendingOpen() {
    if (!pendingOpen_) return;
    const PendingOpen pending = std::move(*pendingOpen_);
    // Emptied before the request runs, because open and addPhotos may store a new one here.
    pendingOpen_.reset();
    if (pending.adding) addPhotos(pending.urls);
    else open(pending.urls);
}

void CreditModel::clear() {
    if (isApplying_) return;
    cancelListing();
    cancelRead();
    // A cancelled read never reports its end, so the flag has to be lowered here.
    setIsReading(false);
    retireRows();
    setFolder(std::nullopt);
    setSelection({});
    setLastOutcome(std::nullopt);
}

void CreditModel::rememberRecent(const Path& given) {
    const Path folder = standardizedPath(given);
    // The settings keep paths as text: a name that is not UTF-8 would come back as another path.
    if (!isStorableAsText(folder)) return;
    Paths recent;
    // An entry for the same folder is left out and added again at the end, so the list runs from
    // oldest to newest without repeats.
    for (const auto& entry : recentFolders_)
        if (standardizedPath(entry) != folder) recent.push_back(entry);
    recent.push_back(folder);
    // The surplus is cut from the front, where the oldest are: ten folders and a new one make
    // eleven, and the first goes.
    if (recent.size() > kRecentFolders)
        recent.erase(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(recent.size() - kRecentFolders));
    setRecentFolders(std::move(recent));
    QStringList paths;
    for (const auto& entry : recentFolders_) paths.push_back(settingsPath(entry));
    defaults_.setValue(SettingsKey::recentFolders, paths);
}

Paths CreditModel::collectPhotos(const Paths& urls, const Paths& folders) {
    Listing listing = listPhotos(urls, folders, includesSubfolders_);
    if (listing.unreadable) setErrorMessage(std::move(listing.unreadable));
    return std::move(listing.photos);
}

// Takes the setting and the cancel flag as arguments, since open runs it on the lister while the
// model's own values may change. A cancelled listing comes back partial and unsorted, and open
// discards it.
CreditModel::Listing CreditModel::listPhotos(const Paths& urls, const std::optional<Paths>& knownFolders,
                                             bool includesSubfolders, const std::atomic<bool>* cancelled) {
    Listing listing;
    listing.folders = knownFolders ? *knownFolders : foldersAmong(urls);
    const Paths& folders = listing.folders;
    const std::set<Path> folderSet(folders.begin(), folders.end());
    // Standardized paths are equal exactly when their text is: hashing the text spares the
    // component-wise comparisons of a std::set<Path> over a large folder.
    std::unordered_set<std::string> unique;
    Paths& out = listing.photos;
    const auto take = [&](Path standardized) {
        // The insertion itself tells whether the path is new, so a photo given both by name and
        // through its folder is listed once.
        if (unique.insert(standardized.native()).second) out.push_back(std::move(standardized));
    };
    // Of the paths given directly, folders are left for the loop below and whatever is not a photo
    // is skipped.
    for (const auto& url : urls)
        if (!folderSet.contains(url) && isPhoto(url)) take(standardizedPath(url));
    for (const auto& folder : folders) {
        if (cancelled && cancelled->load()) return listing;
        // A standardized folder lists standardized paths (its entries' names hold no "." or ".."
        // and no slash), so the photos of a large folder are not normalized one by one.
        const Path root = standardizedPath(folder);
        auto photos = photoFiles(root.empty() ? folder : root, includesSubfolders);
        if (!photos) {
            listing.unreadable = userText(QT_TRANSLATE_NOOP("CreditModel",
                                                            "The folder %1 could not be read: is the disk still "
                                                            "connected?"))
                                     .arg(settingsPath(root.filename()))
                                     .toStdString();
            // The other folders are still listed; when several fail, the message names the last.
            continue;
        }
        // One folder alone lists each photo once: its list is taken whole.
        if (urls.size() == 1 && folders.size() == 1 && !root.empty()) {
            out = std::move(*photos);
            break;
        }
        unique.reserve(unique.size() + photos->size());
        out.reserve(out.size() + photos->size());
        for (auto& photo : *photos) take(root.empty() ? standardizedPath(photo) : std::move(photo));
    }
    if (cancelled && cancelled->load()) return listing;
    // The order comes from this sort over the whole list, not from the order in which the paths
    // were given.
    sortPhotos(out);
    return listing;
}

void CreditModel::makeRows(const Paths& ordered, const std::map<Path, PhotoRow>& keep) {
    Rows made;
    made.reserve(ordered.size());
    const auto total = static_cast<std::int64_t>(ordered.size());
    const TimeZone zone = TimeZone::current();
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const auto number = static_cast<std::int64_t>(i + 1);
        if (auto kept = keep.find(ordered[i]); kept != keep.end()) {
            // A kept row changes only its number and total: photo 2 of 2 becomes 3 of 3 when an
            // added one sorts before it.
            PhotoRow row = kept->second;
            row.facts.number = number;
            row.facts.total = total;
            made.push_back(std::move(row));
        } else {
            made.push_back(PhotoRow::make(ordered[i], number, total, zone));
        }
    }
    setRows(std::move(made));
}

// Leaves isReading_ alone, because the callers need different values: open has it on for the
// coming listing, clear turns it off.
void CreditModel::cancelRead() {
    ++readGeneration_;
    if (readCancel_) readCancel_->store(true);
}

void CreditModel::startReading(const std::optional<std::set<Path>>& only) {
    cancelRead();
    setIsReading(false);
    auto toRead = std::make_shared<Rows>();
    // Without a set the whole list is read; with one, its photos and those not read yet.
    for (const auto& row : *rows_)
        if (!only || only->contains(row.url) || row.isUnread()) toRead->push_back(row);
    if (toRead->empty()) return;
    const std::size_t count = toRead->size();
    // The worker reads from this copy, never from rows_, which changes as chunks are merged.
    readInBackground(count, [toRead](std::size_t i) { return (*toRead)[i]; });
}

void CreditModel::startFreshRead(Paths ordered) {
    cancelRead();
    setIsReading(false);
    if (ordered.empty()) return;
    // The worker makes the rows again from the paths as makeRows did, rather than the main thread
    // copying every row of a large folder for it.
    const std::size_t count = ordered.size();
    const auto total = static_cast<std::int64_t>(count);
    auto paths = std::make_shared<const Paths>(std::move(ordered));
    // The rows were set just before from the same paths, so a non-empty list here means that front
    // exists. Its time zone is reused so that both sets of rows agree.
    readInBackground(count, [paths, total, zone = rows_->front().facts.timeZone](std::size_t i) {
        return PhotoRow::make((*paths)[i], static_cast<std::int64_t>(i + 1), total, zone);
    });
}

// The count must be above zero: without a chunk there is no last one, and isReading_ would stay
// on. Both callers return early when they have nothing to read.
void CreditModel::readInBackground(std::size_t count, std::function<PhotoRow(std::size_t)> rowAt) {
    setIsReading(true);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    readCancel_ = cancelled;
    const std::uint64_t generation = readGeneration_;
    readPool_.start([this, cancelled, generation, bodiesFile = cameraBodiesFile, count, rowAt = std::move(rowAt)] {
        // Loaded once per read, so all its photos are matched against the same camera bodies.
        const std::optional<CameraBodies> bodies = bodiesFile.load();
        for (std::size_t start = 0; start < count; start += kReadChunk) {
            const std::size_t end = std::min(count, start + kReadChunk);
            Rows read;
            read.reserve(end - start);
            for (std::size_t i = start; i < end; ++i) {
                // Checked before each photo; a chunk broken off here is dropped whole.
                if (cancelled->load()) return;
                read.push_back(readPhoto(rowAt(i), bodies));
            }
            const bool last = end == count;
            QMetaObject::invokeMethod(
                this, [this, generation, read = std::move(read), last] { mergeChunk(generation, read, last); },
                Qt::QueuedConnection);
        }
    });
}

void CreditModel::mergeChunk(std::uint64_t generation, const Rows& read, bool last) {
    // A chunk of a cancelled read may still arrive after its successor has started, and must not
    // touch the rows.
    if (generation != readGeneration_) return;
    mergeRead(read);
    if (!last) return;
    // The last chunk may itself be held back by a judging, so the end of reading waits for it. The
    // generation is checked again because another read may have begun in between.
    afterReadsMerged([this, generation] {
        if (generation == readGeneration_) readingDone();
    });
}

// Runs the function at once when no read is held, else after judgeLetGo has merged the held ones.
void CreditModel::afterReadsMerged(std::function<void()> then) {
    if (heldReads_.empty()) then();
    else afterHeldReads_.push_back(std::move(then));
}

void CreditModel::judgeLetGo() {
    // Several judgings can hold the rows at once, and only the last to let go releases the reads.
    if (--judgesHolding_ > 0) return;
    // The list is swapped for an empty one before the loop, since mergeRead may hold a read again
    // and would otherwise change the list being walked.
    for (const Rows& read : std::exchange(heldReads_, {})) mergeRead(read);
    for (auto& then : std::exchange(afterHeldReads_, {})) then();
}

void CreditModel::readingDone() {
    // Merged in place, the rows' storage ends up scattered among the reader's allocations; laid
    // out afresh once, a judging that walks every row runs twice as fast. The copy is made on the
    // lister and taken only if no row changed meanwhile.
    const std::uint64_t edits = rowsEdits_;
    lister_->post([this, rows = std::shared_ptr<const Rows>(rows_), edits]() mutable {
        auto laidOut = std::make_shared<Rows>(*rows);
        dropHere(std::move(rows));
        QMetaObject::invokeMethod(
            this,
            [this, laidOut = std::move(laidOut), edits]() mutable {
                // An edit since the copy was taken makes it outdated: putting it in would undo
                // that edit. The copy is freed and the current rows stay.
                if (edits != rowsEdits_ || laidOut->size() != rows_->size()) {
                    lister_->post([old = std::move(laidOut)] {});
                    return;
                }
                // The content is the same, so no signal goes out; only the storage changes.
                lister_->post([old = std::exchange(rows_, std::move(laidOut))] {});
            },
            Qt::QueuedConnection);
    });
    // Reading ends for the views at once, without waiting for the copy.
    setIsReading(false);
}

void CreditModel::mergeRead(const Rows& read) {
    // In place: copying and comparing the whole list for every chunk blocked the event loop for
    // seconds on a large folder. Each row is found by its URL's text.
    // A judging reading the rows lets them go within moments; the rows read wait for it rather
    // than the whole list being copied for them.
    if (judgesHolding_ > 0) {
        heldReads_.push_back(read);
        return;
    }
    bool changed = false;
    Rows& rows = editableRows();
    ++rowsEdits_;
    std::vector<std::size_t> merged;
    merged.reserve(read.size());
    for (const auto& row : read) {
        const auto at = placeOf(row.url);
        // A photo that is no longer in the list is passed over.
        if (!at) continue;
        // Compared before the row is overwritten, so that a chunk that changes nothing sends no
        // signal.
        if (!(rows[*at] == row)) changed = true;
        rows[*at] = row;
        merged.push_back(*at);
    }
    // A chunk's rows are judged again here, sparing the whole list per chunk; many rows at once
    // (a folder read again after an undo) go to the judge worker.
    if (merged.size() > kRejudgedHere) rowInputsChanged();
    else rejudgeRows(merged);
    // One signal for the whole chunk, after its rows have been judged or handed to the judge.
    if (changed) Q_EMIT rowsChanged();
}

Rows CreditModel::selectedRows() const {
    Rows selected;
    // The rows come in list order, whatever the order of the selection.
    for (const std::size_t at : selectedPlaces()) selected.push_back((*rows_)[at]);
    return selected;
}

CreditModel::PlaceIndex CreditModel::placesIn(const Rows& rows) {
    PlaceIndex places;
    places.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) places.emplace(rows[i].url.native(), i);
    return places;
}

std::optional<std::size_t> CreditModel::placeOf(const Path& url) const {
    // The index is built only when a question comes after the places changed, so several changes
    // in a row cost one rebuild. Merged rows keep their URLs and leave it valid.
    if (placeIndexRevision_ != rowsRevision_) {
        placeIndex_ = placesIn(*rows_);
        placeIndexRevision_ = rowsRevision_;
    }
    const auto found = placeIndex_.find(url.native());
    if (found == placeIndex_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::size_t> CreditModel::selectedPlaces() const {
    // By the chosen photos: walking 50,000 rows through a set of paths took tens of milliseconds.
    std::vector<std::size_t> places;
    places.reserve(selection_.size());
    // Chosen photos that are not in the list have no place and are left out.
    for (const auto& url : selection_)
        if (const auto at = placeOf(url)) places.push_back(*at);
    std::sort(places.begin(), places.end());
    return places;
}

std::vector<std::string> CreditModel::codesForPhoto(const Path& photo) const {
    const CreditProject* project = activeProject();
    if (!project || !project->photoCodes) return {};
    // The key is the text of the path, so the codes are found only under the same spelling. No
    // project, no codes or no entry for the photo all give an empty list.
    const auto found = project->photoCodes->find(photo.string());
    return found == project->photoCodes->end() ? std::vector<std::string>{} : found->second;
}

void CreditModel::trashLeftover(const Path& item) { Trash::trashItem(item); }

void CreditModel::recoverLeftovers(const Paths& folders) {
    Paths unique;
    std::set<Path> seen;
    for (const auto& folder : folders) {
        Path standardized = standardizedPath(folder);
        // Standardizing first makes two spellings of one folder count as one, so it is scanned
        // once per call.
        if (seen.insert(standardized).second) unique.push_back(std::move(standardized));
    }
    if (unique.empty()) return;
    // The scans share one serial worker, so those of two quick openings follow one another. The
    // trash function is copied here and later changes to leftoverTrash don't reach a scan already
    // posted.
    leftoverScans_->post([this, folders = std::move(unique), trash = leftoverTrash] {
        std::vector<LeftoverOutcome> outcomes;
        for (const auto& folder : folders) {
            auto found = LeftoverOutcome::scan(folder, PhotoFileLock::folder(), trash);
            outcomes.insert(outcomes.end(), std::make_move_iterator(found.begin()),
                            std::make_move_iterator(found.end()));
        }
        if (outcomes.empty()) return;
        QMetaObject::invokeMethod(
            this,
            [this, outcomes = std::move(outcomes)] {
                // The callback is looked up on delivery, so one set while the scan was running
                // still gets the outcomes.
                if (onLeftovers) onLeftovers(outcomes);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace varnelt::workspace
