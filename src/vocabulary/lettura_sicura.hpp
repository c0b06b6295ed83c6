#pragma once
// One read of a shared file that never throws and tells a missing file from one that exists but
// cannot be read: a missing file is a normal state, an unreadable one must be left alone.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "vocabulary/errore_file_comune.hpp"

namespace varnelt {

class LetturaSicura {
public:
    enum class Case { letto, illeggibile, assente };

    static LetturaSicura letto(std::vector<std::uint8_t> bytes) { return LetturaSicura(std::move(bytes)); }
    // error must be of the illeggibile case.
    static LetturaSicura illeggibile(ErroreFileComune error) { return LetturaSicura(std::move(error)); }
    static LetturaSicura assente() { return LetturaSicura(std::monostate{}); }

    // Reads the whole file. Never throws and never changes the file.
    static LetturaSicura leggi(const std::filesystem::path& file) noexcept;

    Case caso() const { return static_cast<Case>(value_.index()); }
    // The bytes when letto, otherwise absent.
    std::optional<std::span<const std::uint8_t>> dati() const&;
    // The span would outlive the bytes: keep the result in a variable first.
    std::optional<std::span<const std::uint8_t>> dati() const&& = delete;
    bool nonSiLegge() const { return caso() == Case::illeggibile; }
    // The bytes when letto; absent when assente; throws the carried error when illeggibile.
    std::optional<std::span<const std::uint8_t>> datiOErrore() const&;
    std::optional<std::span<const std::uint8_t>> datiOErrore() const&& = delete;
    // The carried error when illeggibile.
    const ErroreFileComune* errore() const { return std::get_if<ErroreFileComune>(&value_); }

    bool operator==(const LetturaSicura&) const = default;

private:
    using Value = std::variant<std::vector<std::uint8_t>, ErroreFileComune, std::monostate>;
    // Made from the alternative itself: moving a whole variant in trips GCC's uninitialised-use
    // warning at -O1.
    explicit LetturaSicura(std::vector<std::uint8_t>&& bytes) : value_(std::move(bytes)) {}
    explicit LetturaSicura(ErroreFileComune&& error) : value_(std::move(error)) {}
    explicit LetturaSicura(std::monostate absent) : value_(absent) {}
    Value value_;
};

// Whether a file-system error means that the file, or a folder on its path, does not exist.
bool isMissingFileError(const std::error_code& error);
bool isMissingFileError(const std::exception& error);

// The reason text of a file-system error: the C library's message for a system error code,
// otherwise the error's own description.
std::string fileErrorReason(const std::error_code& error);
std::string fileErrorReason(const std::exception& error);

}  // namespace varnelt
