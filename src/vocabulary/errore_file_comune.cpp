/*
 * Builds the error for a shared file that was left untouched, through one factory per case, each
 * filling only the details its case has. The message is composed once at construction, so the
 * accessors and what() merely return stored text.
 */
#include "vocabulary/errore_file_comune.hpp"

#include <string_view>

#include "vocabulary/casa_comune.hpp"

namespace varnelt {

ErroreFileComune::ErroreFileComune(Case caso, std::string percorso, std::string motivo, std::int64_t version)
    : caso_(caso), percorso_(std::move(percorso)), motivo_(std::move(motivo)), version_(version) {
    // Reads the member, not the parameter, whose contents have already been moved away. The member
    // keeps the full path.
    std::string name = lastPathComponent(percorso_);
    switch (caso_) {
    case Case::illeggibile:
        text_ = "«" + name + "» c'è ma adesso non si legge (" + motivo_ +
                "): non l'ho toccato. Controlla il disco o i permessi e riprova.";
        break;
    case Case::piùNuovo:
        text_ = "«" + name +
                "» l'ha salvato un'app Varnelt più nuova: aggiorna questa app prima di cambiarlo. "
                "Non si è perso niente.";
        break;
    }
}

ErroreFileComune ErroreFileComune::illeggibile(std::string percorso, std::string motivo) {
    return ErroreFileComune(Case::illeggibile, std::move(percorso), std::move(motivo), 0);
}

ErroreFileComune ErroreFileComune::piùNuovo(std::string percorso, std::int64_t version) {
    return ErroreFileComune(Case::piùNuovo, std::move(percorso), {}, version);
}

}  // namespace varnelt
