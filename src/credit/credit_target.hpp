#pragma once
// Where the credit of one photo goes: inside the file, into an XMP sidecar, or nowhere.
#include <filesystem>
#include <functional>
#include <string_view>

namespace varnelt {

class CreditTarget {
public:
    enum class Case : std::uint8_t {
        sidecar,      // RAW files, and HEIF files without a RAW twin
        embedded,     // JPEG, TIFF and DNG, written in place
        twinOfRaw,    // a HEIF file beside a RAW of its name: the RAW's sidecar holds the credit
        signed_,      // an in-file photo with content credentials: never written inside
        unsupported,  // anything else
    };

    static CreditTarget sidecar(std::filesystem::path url) { return CreditTarget(Case::sidecar, std::move(url)); }
    static CreditTarget embedded() { return CreditTarget(Case::embedded); }
    static CreditTarget twinOfRaw() { return CreditTarget(Case::twinOfRaw); }
    static CreditTarget signed_() { return CreditTarget(Case::signed_); }
    static CreditTarget unsupported() { return CreditTarget(Case::unsupported); }

    // By the photo's name; the disk is asked only for a RAW twin and an existing sidecar's spelling.
    static CreditTarget of(const std::filesystem::path& photo);
    // of(), with an embedded target turned signed when the photo carries content credentials.
    // Throws the errors of that check.
    static CreditTarget inspect(const std::filesystem::path& photo);

    Case caso() const { return caso_; }
    // The sidecar's path for a sidecar target; empty otherwise.
    const std::filesystem::path& sidecarURL() const { return url_; }

    bool operator==(const CreditTarget&) const = default;

private:
    explicit CreditTarget(Case caso, std::filesystem::path url = {}) : caso_(caso), url_(std::move(url)) {}
    Case caso_;
    std::filesystem::path url_;
};

// The case name ("signed" for signed_).
std::string_view toText(CreditTarget::Case caso);

}  // namespace varnelt
