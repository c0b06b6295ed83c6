#pragma once
// One problem report or idea from a beta user: the comment with what the application knows
// about itself at that moment, and the two texts made of it, the mail subject and the report
// text (the attached file, a saved report and the preview of the report window).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_services/app_identity.hpp"

namespace varnelt {

struct BetaReport {
    enum class Kind { problem, idea };

    // The probe of the system.
    struct System {
        std::string app;           // "1.4 (212 · 3f9c2ab)": the build stamp's version and build label
        std::string os;            // the kernel's version as major.minor.patch, "6.1.0"
        std::string model;         // the machine's model name (DMI product name), "?" when unknown
        std::string architecture;  // the architecture built for, "x86_64"
        std::vector<std::string> languages;

        static System current();
        // /sys/class/dmi/id/product_name up to its first zero byte and trimmed; "?" when there
        // is none.
        static std::string hardwareModel();
        // The first three numbers of a kernel release ("6.1.0-18-amd64" is "6.1.0"), missing
        // ones written as 0.
        static std::string versionNumbers(std::string_view release);

        bool operator==(const System&) const = default;
    };

    Kind kind = Kind::problem;
    AppIdentity identity;
    std::string comment;
    System system;
    std::optional<std::string> context;  // the message that was on screen
    std::vector<std::string> diary;
    std::optional<std::string> details;
    std::optional<std::string> crash;  // the crash log of a previous run that ended abnormally
    bool includesDetails = true;

    // "<name> <app>: crash report" (when a crash is set), ": idea or request", ": problem report".
    std::string subject() const;
    // The lines of the report, each ended by a line feed.
    std::string text() const;
};

std::string_view toText(BetaReport::Kind kind);
std::optional<BetaReport::Kind> betaReportKindFromText(std::string_view text);

}  // namespace varnelt
