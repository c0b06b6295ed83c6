#pragma once
// Crediting of photos right after another program of the family copied them: the working copy may
// be written inside its files, the second copy never is (its JPEG, TIFF and DNG files get a
// sidecar). A run reports what was written, what had its own bytes changed, what was left to a
// RAW twin and what still lacks an author. Holds no mutable state; a run works through its files
// one after the other on the caller's thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "credit/credit_journal.hpp"
#include "credit/credit_resolved.hpp"

namespace varnelt {

struct CreditAllaCopia {
    enum class Copia : std::uint8_t {
        lavoro,   // the working copy: files may be changed inside
        seconda,  // the second copy: files are never changed inside
    };

    struct Resoconto {
        std::int64_t scritte = 0;                           // photos written, each with a journal entry
        std::int64_t giàAPosto = 0;                         // photos that needed nothing
        std::int64_t alGemello = 0;                         // photos left to their RAW twin
        std::int64_t nonFoto = 0;                           // files that take no credit
        std::vector<std::filesystem::path> cambiatiDentro;  // photos whose own bytes changed, in order
        std::vector<std::filesystem::path> senzaAutore;     // still without creator or copyright notice
        std::vector<std::string> errori;                    // "name: description" per failed file

        // Adds the counts and appends the lists of `other`.
        Resoconto& operator+=(const Resoconto& other);
        bool operator==(const Resoconto&) const = default;
    };

    // A camera body's tag from its serial number and model; called from any thread.
    using Sigla = std::function<std::optional<std::string>(const std::optional<std::string>& serial,
                                                           const std::optional<std::string>& model)>;

    CreditResolved resolved;                 // the global layer and the project, without photographer
    std::shared_ptr<CreditJournal> journal;  // null: writes are not journalled
    Sigla sigla;

    // The template of the project (none, or unknown: the global layer alone) in the library file;
    // none when the file is missing, unreadable or does not decode, or the template is empty.
    static std::optional<CreditResolved> loadResolved(const std::filesystem::path& libraryFile,
                                                      const std::optional<std::string>& projectId);

    // Credits every file in order; a file that fails adds its line to `errori` and the run goes on.
    Resoconto creditFiles(const std::vector<std::filesystem::path>& files, Copia copia) const;
    // Credits one file into the report; throws what reading, the probes and the writer throw.
    void creditFile(const std::filesystem::path& file, Copia copia, Resoconto& report) const;
};

}  // namespace varnelt
