/*
 * Credits a batch of photos one at a time: finds where each photo's credit may go, plans the
 * fields to add from the resolved rules, writes them under the photo's lock and tallies the
 * outcome. creditFiles() holds the tally and creditFile() adds to it on each way out.
 * loadResolved() reads the rules from the library file and gives nothing when there are none to
 * apply.
 */
#include "credit/credit_alla_copia.hpp"

#include <chrono>

#include "credit/credit_library_file.hpp"
#include "credit/credit_photo.hpp"
#include "credit/credit_planner.hpp"
#include "credit/credit_target.hpp"
#include "credit/credit_writer.hpp"
#include "credit/photo_facts.hpp"
#include "platform/exception_text.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "photo_file/photo_lock.hpp"

namespace varnelt {

namespace {

using Case = CreditTarget::Case;

bool blank(std::string_view text) { return unicode::trimWhiteSpace(text).empty(); }
bool blankWithNewlines(std::string_view text) { return unicode::trimWhiteSpaceAndNewlines(text).empty(); }

}  // namespace

CreditAllaCopia::Resoconto& CreditAllaCopia::Resoconto::operator+=(const Resoconto& other) {
    scritte += other.scritte;
    giàAPosto += other.giàAPosto;
    alGemello += other.alGemello;
    nonFoto += other.nonFoto;
    cambiatiDentro.insert(cambiatiDentro.end(), other.cambiatiDentro.begin(), other.cambiatiDentro.end());
    senzaAutore.insert(senzaAutore.end(), other.senzaAutore.begin(), other.senzaAutore.end());
    errori.insert(errori.end(), other.errori.begin(), other.errori.end());
    return *this;
}

// Absent both when the library cannot be loaded and when it yields neither rules nor keywords. A
// project that is not found is no failure: the global settings are then resolved alone.
std::optional<CreditResolved> CreditAllaCopia::loadResolved(const std::filesystem::path& libraryFile,
                                                            const std::optional<std::string>& projectId) {
    CreditLibraryFile file;
    file.url = libraryFile;
    file.notifies = false;
    const auto library = file.load();
    if (!library) return std::nullopt;
    const CreditProject* project = library->project(projectId);
    auto resolved = CreditResolved::resolve(library->global, project ? std::optional(*project) : std::nullopt);
    if (resolved.rules.empty() && resolved.keywords.empty()) return std::nullopt;
    return resolved;
}

CreditAllaCopia::Resoconto CreditAllaCopia::creditFiles(const std::vector<std::filesystem::path>& files,
                                                        Copia copia) const {
    Resoconto report;
    for (const auto& file : files) {
        try {
            creditFile(file, copia, report);
        } catch (...) {
            report.errori.push_back(file.filename().string() + ": " +
                                    exceptionText(std::current_exception(), "errore sconosciuto"));
        }
    }
    return report;
}

void CreditAllaCopia::creditFile(const std::filesystem::path& file, Copia copia, Resoconto& report) const {
    const auto target = CreditTarget::inspect(file);
    // The second copy is never changed inside, and a signed photo in neither copy: such photos
    // get a sidecar, unless a RAW twin's sidecar already holds their credit.
    bool diverted = false;
    switch (target.caso()) {
    case Case::unsupported: ++report.nonFoto; return;
    case Case::twinOfRaw: ++report.alGemello; return;
    case Case::sidecar: break;
    case Case::embedded:
    case Case::signed_:
        // Only an embedded target in the working copy is written inside the photo. A signed photo,
        // or an embedded one in another copy, goes on to the twin test.
        if (target.caso() == Case::embedded && copia == Copia::lavoro) break;
        if (Sidecar::hasRawTwin(file)) {
            ++report.alGemello;
            return;
        }
        diverted = true;
        break;
    }

    const auto facts = PhotoFacts::read(file);
    CreditPlanner::Photo photo;
    photo.date = facts.date;
    photo.camera = facts.camera;
    photo.serial = facts.serial;
    photo.fileName = file.stem().string();
    photo.body = sigla ? sigla(facts.serial, facts.model) : std::nullopt;
    photo.timeZone = facts.timeZone.value_or(TimeZone::current());

    const auto stored = CreditPhoto::currentFields(file);
    auto current = stored;
    if (blank(current.value(IPTCField::creator)) && facts.artist) current.setValue(IPTCField::creator, *facts.artist);
    if (blank(current.value(IPTCField::copyright)) && facts.copyright)
        current.setValue(IPTCField::copyright, *facts.copyright);

    const auto plan = CreditPlanner::plan(resolved.forPhoto(photo), current, photo);
    const auto patch = plan.patch();

    // The fields as they will stand once the patch is applied. A photo can be listed in
    // senzaAutore and still be written, for example when the patch adds other fields but no
    // creator.
    auto after = current;
    for (const auto& [field, value] : patch.values) after.setValue(field, value);
    const bool lacksAuthor =
        blankWithNewlines(after.value(IPTCField::creator)) || blankWithNewlines(after.value(IPTCField::copyright));
    if (lacksAuthor) report.senzaAutore.push_back(file);

    // Nothing to write. The photo counts as in place only if it has its author; otherwise
    // senzaAutore alone reports it.
    if (patch.isEmpty()) {
        if (!lacksAuthor) ++report.giàAPosto;
        return;
    }

    const auto sidecar = Sidecar::url(file);
    IPTCFields expected = stored;
    if (diverted) {
        // A diverted credit goes to the sidecar, so the expected fields must be the sidecar's and
        // not the photo's. With no sidecar text to read they are empty.
        const auto text = CreditWriter::readSidecar(sidecar);
        expected = text ? SidecarIPTC::read(*text) : IPTCFields();
    }
    // The target is taken afresh just before writing. For a diverted photo, a result that points
    // inside the file is swapped for the sidecar, which keeps the photo itself unchanged.
    auto writeTarget = CreditTarget::inspect(file);
    if (diverted && (writeTarget.caso() == Case::embedded || writeTarget.caso() == Case::signed_))
        writeTarget = CreditTarget::sidecar(sidecar);

    const auto now = std::chrono::system_clock::now();
    const auto entry =
        PhotoFileLock::runRequired(file, PhotoFileLock::folder(), CreditWriter::lockTimeoutSeconds, [&](bool timedOut) {
            return CreditWriter::writeLocked(timedOut, file, patch, now, writeTarget, expected, journal.get());
        });
    // Without an entry the photo counts as already in place, so scritte counts only the writes
    // that returned one.
    if (!entry) {
        ++report.giàAPosto;
        return;
    }
    ++report.scritte;
    // No sidecar in the entry means that the photo file itself was changed.
    if (!entry->sidecar) report.cambiatiDentro.push_back(file);
}

}  // namespace varnelt
