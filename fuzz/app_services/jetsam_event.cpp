// An out-of-memory report: any bytes give no reason or a cleaned one of at most 40 ASCII
// letters, digits and hyphens.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app_services/diagnostic_reports.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view report(reinterpret_cast<const char*>(data), size);
    for (std::string_view name : {"varnelt", "VarneltRivodiApplication"}) {
        auto reason = varnelt::DiagnosticReports::jetsamReason(report, name);
        if (!reason) continue;
        if (reason->empty() || reason->size() > 40) __builtin_trap();
        for (char c : *reason)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
                __builtin_trap();
    }
    return 0;
}
