// Race-bib numbers read in the photos of the list and kept in the active project, photo by photo.
#include <QMetaObject>
#include <QPointer>
#include <QPromise>

#include <algorithm>

#include "credit/bib_reader.hpp"
#include "platform/path_text.hpp"
#include "workspace/count_texts.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt::workspace {

namespace {

// Reads bib numbers from photos in batches on bibPool_ and stores them in the project that was
// active at the start. readBibs collects the photos and the known codes into a BibRun,
// readBibBatch sends a slice to the pool, and bibBatchRead stores the answer and either asks for
// the next slice or ends the run. bibRun_ holds the state between these steps and must be set
// before the first batch. Since each batch is started after the previous answer, batches of a run
// do not overlap.
constexpr std::size_t kBibBatch = 8;
constexpr std::uint32_t kBibImageSide = 2400;

}  // namespace

struct CreditModel::BibRun {
    std::string projectID;  // the project active at the start keeps every batch
    // Taken once at the start; codes added to the project during the run are not looked for.
    std::set<std::string> known;
    Paths urls;
    // Position of the first photo not yet sent to the pool.
    std::size_t next = 0;
    int found = 0;
    int failed = 0;
    QPromise<void> promise;
};

CreditModel::BibRead CreditModel::systemBibReader() {
    return [](const Path& photo, const std::set<std::string>& known, std::uint32_t largestSide) {
        return BibReader::read(photo, known, largestSide);
    };
}

void CreditModel::setIsReadingBibs(bool value) {
    if (isReadingBibs_ == value) return;
    isReadingBibs_ = value;
    Q_EMIT isReadingBibsChanged();
}
// Signals every call, even with an equal value, unlike the two other setters.
void CreditModel::setBibProgress(Progress value) {
    bibProgress_ = value;
    Q_EMIT bibProgressChanged();
}
void CreditModel::setBibMessage(OptionalText value) {
    // Compared first, because the value is moved away on the next line.
    const bool changed = bibMessage_ != value;
    bibMessage_ = std::move(value);
    if (changed) Q_EMIT bibMessageChanged();
}

// With a selection, its photos are read even if they already have codes; without one, the whole
// list is taken but photos with codes are skipped. Twins of a raw, signed and unsupported photos
// are left out either way.
Rows CreditModel::bibRows() const {
    const bool selected = !selection_.empty();
    Rows rows;
    for (const auto& row : selected ? selectedRows() : *rows_) {
        const auto caso = row.target.caso();
        if (caso == CreditTarget::Case::twinOfRaw || caso == CreditTarget::Case::signed_ ||
            caso == CreditTarget::Case::unsupported)
            continue;
        if (selected || codesForPhoto(row.url).empty()) rows.push_back(row);
    }
    return rows;
}

// The future is already finished if there is no project, a reading is under way, no numeric code
// is known or no photo is left to read; the message and progress then stay as they were.
QFuture<void> CreditModel::readBibs() {
    auto run = std::make_shared<BibRun>();
    run->promise.start();
    QFuture<void> future = run->promise.future();
    const CreditProject* project = activeProject();
    if (!project || isReadingBibs_) {
        run->promise.finish();
        return future;
    }
    run->projectID = project->id;
    run->known = project->codeList().numericCodes();
    for (const auto& row : bibRows()) run->urls.push_back(row.url);
    if (run->known.empty() || run->urls.empty()) {
        run->promise.finish();
        return future;
    }
    setIsReadingBibs(true);
    setBibMessage(std::nullopt);
    setBibProgress({0, static_cast<int>(run->urls.size())});
    bibRun_ = std::move(run);
    readBibBatch();
    return future;
}

// Twenty photos are sent as 0 to 7, 8 to 15 and 16 to 19.
void CreditModel::readBibBatch() {
    const BibRun& run = *bibRun_;
    const auto first = run.urls.begin() + static_cast<std::ptrdiff_t>(run.next);
    const auto end = run.urls.begin() + static_cast<std::ptrdiff_t>(std::min(run.next + kBibBatch, run.urls.size()));
    // Moved on when the batch is sent, so bibBatchRead can tell from it whether photos remain.
    bibRun_->next = static_cast<std::size_t>(end - run.urls.begin());
    // The paths, codes and reader are copied into the job, so a reader set later takes effect from
    // the next batch.
    bibPool_.start([self = QPointer(this), batch = Paths(first, end), known = run.known, read = bibReader] {
        BibFound found;
        // The numbers are kept under the photo's path as text: a photo whose name is not UTF-8
        // could not keep them, so it counts as not read and its neighbours are stored.
        for (const auto& url : batch)
            found.emplace_back(url, isStorableAsText(url) ? read(url, known, kBibImageSide) : std::nullopt);
        if (CreditModel* model = self.data())
            QMetaObject::invokeMethod(
                model, [model, found = std::move(found)] { model->bibBatchRead(found); }, Qt::QueuedConnection);
    });
}

// Stores batch by batch, so what was found so far is in the library before the next batch starts.
void CreditModel::bibBatchRead(const BibFound& found) {
    BibRun& run = *bibRun_;
    updateLibrary([&](CreditLibrary& library) { storeBibCodes(library, run.projectID, found); });
    // No value means the photo was not read, an empty list that it was read without a number.
    // Eight photos with one missing value, two empty lists and five with numbers add 1 to failed
    // and 5 to found.
    for (const auto& [url, codes] : found) {
        if (!codes) ++run.failed;
        else if (!codes->empty()) ++run.found;
    }
    setBibProgress({bibProgress_.done + static_cast<int>(found.size()), bibProgress_.total});
    if (run.next < run.urls.size()) {
        readBibBatch();
        return;
    }
    setBibMessage(bibMessageText(run.found, static_cast<int>(run.urls.size()), run.failed).toStdString());
    setIsReadingBibs(false);
    // The local keeps the run alive until its promise is finished, while bibRun_ is already free.
    const auto finished = std::move(bibRun_);
    finished->promise.finish();
}

// Adds to the codes the project has: new numbers replace those of the same photo, while a photo
// that failed or showed no number keeps its old ones.
void CreditModel::storeBibCodes(CreditLibrary& library, const std::string& projectID, const BibFound& found) {
    updateProject(library, projectID, [&](CreditProject& project) {
        auto codes = project.photoCodes.value_or(std::map<std::string, std::vector<std::string>>{});
        for (const auto& [url, numbers] : found)
            if (numbers && !numbers->empty() && isStorableAsText(url)) codes[url.string()] = *numbers;
        // A project without codes keeps no value rather than an empty map.
        if (codes.empty()) project.photoCodes.reset();
        else project.photoCodes = std::move(codes);
    });
}

}  // namespace varnelt::workspace
