/*
 * Composes the Italian description once, at construction, from the case and its payload texts.
 * That lets what() hand out a pointer into a stored string without building anything.
 */
#include "photo_file/photo_file_error.hpp"

namespace varnelt {

namespace {
std::string describe(PhotoFileError::Case kind, const std::string& why, const std::string& path) {
    using C = PhotoFileError::Case;
    switch (kind) {
    case C::malformed: return "struttura del file non valida: " + why;
    case C::verificationFailed: return "verifica fallita, rimesso l'originale: " + why;
    case C::unsafe: return "non sicuro: " + why;
    case C::io: return "errore di scrittura: " + why;
    case C::originalKept: return "verifica fallita (" + why + "), l'originale non si è potuto rimettere: è in " + path;
    case C::unsupportedFormat: return "formato non riconosciuto con certezza";
    case C::noCaptureDate: return "nessuna data dello scatto nel file";
    // An empty why is the plain case; openForWriting fills it, which gives "il file è aperto in
    // scrittura da un altro programma".
    case C::changedOnDisk: return why.empty() ? "il file è cambiato sul disco" : "il file è " + why;
    case C::readOnly: return "il file è in sola lettura";
    case C::notRegularFile: return "non è un file normale";
    case C::notEnoughSpace: return "spazio insufficiente sul disco";
    case C::inconsistentClockMark: return "il segno dell'ora non torna con la data nel file";
    case C::anotherOwner: return "il file è di un altro utente o di un gruppo di cui non si fa parte";
    }
    return {};
}
}  // namespace

// Members are initialized in declaration order, so description_ must stay declared last: describe
// reads why_ and path_ after the parameters have been moved into them.
PhotoFileError::PhotoFileError(Case kind, std::string why, std::string path)
    : kind_(kind), why_(std::move(why)), path_(std::move(path)), description_(describe(kind_, why_, path_)) {}

}  // namespace varnelt
