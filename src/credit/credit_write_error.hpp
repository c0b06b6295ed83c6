#pragma once
// Why a write or a restore of one photo's credit did not happen. The workspace model turns each
// case into its row and outcome texts.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

namespace varnelt {

class CreditWriteError : public std::exception {
public:
    enum class Case : std::uint8_t {
        unsupported,        // the photo's target takes no credit
        twinOfRaw,          // a HEIF file with a RAW twin: the RAW's sidecar holds the credit
        signed_,            // content credentials: never written inside
        unreadableSidecar,  // the sidecar exists but cannot be read, or is not UTF-8
        changedSince,       // restore: the values the entry wrote are no longer all there
        changedOnDisk,      // write: a field no longer holds the value the plan was made from
        missing,            // restore: the photo, its sidecar or the entry's snapshot is gone;
                            // write: the photo is gone since it was read
        busy,               // the photo's lock was not free in time
        unstorableName,     // the path is not valid UTF-8: no journal could name it again
    };

    explicit CreditWriteError(Case caso) : caso_(caso) {}
    Case caso() const { return caso_; }
    // The case name ("signed" for signed_).
    const char* what() const noexcept override;
    bool operator==(const CreditWriteError& other) const { return caso_ == other.caso_; }

private:
    Case caso_;
};

std::string_view toText(CreditWriteError::Case caso);
std::optional<CreditWriteError::Case> creditWriteErrorFromText(std::string_view text);

}  // namespace varnelt

template <>
struct std::hash<varnelt::CreditWriteError> {
    std::size_t operator()(const varnelt::CreditWriteError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.caso()));
    }
};
