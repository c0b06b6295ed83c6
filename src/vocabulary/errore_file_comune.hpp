#pragma once
// The error that names a shared file of the family and says why it was left alone.
#include <cstdint>
#include <exception>
#include <string>

namespace varnelt {

class ErroreFileComune : public std::exception {
public:
    enum class Case { illeggibile, piùNuovo };

    // The file at percorso exists but cannot be read; motivo is the system's reason.
    static ErroreFileComune illeggibile(std::string percorso, std::string motivo);
    // The file at percorso carries a top-level version newer than the reader supports.
    static ErroreFileComune piùNuovo(std::string percorso, std::int64_t version);

    Case caso() const { return caso_; }
    const std::string& percorso() const { return percorso_; }
    const std::string& motivo() const { return motivo_; }  // illeggibile only
    std::int64_t version() const { return version_; }      // piùNuovo only

    // The Italian message shown to the user; names the file by its last component only.
    const std::string& errorDescription() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const ErroreFileComune& other) const {
        return caso_ == other.caso_ && percorso_ == other.percorso_ && motivo_ == other.motivo_ &&
               version_ == other.version_;
    }

private:
    ErroreFileComune(Case caso, std::string percorso, std::string motivo, std::int64_t version);

    Case caso_;
    std::string percorso_;
    std::string motivo_;
    std::int64_t version_ = 0;
    std::string text_;
};

}  // namespace varnelt
