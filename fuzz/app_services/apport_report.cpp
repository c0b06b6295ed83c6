// An apport report of /var/crash: whatever the bytes and however they are split, the kept text
// is the same, well-formed, bounded, and holds no environment, command line, working folder or
// base64 field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app_services/diagnostic_reports.hpp"
#include "platform/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnelt::ApportFilter;
    std::string_view report(reinterpret_cast<const char*>(data), size);
    ApportFilter whole;
    whole.feed(report);
    const std::string kept = whole.finish();
    ApportFilter pieces;
    const std::size_t step = size % 7 + 1;
    for (std::size_t at = 0; at < size; at += step) pieces.feed(report.substr(at, step));
    if (pieces.finish() != kept || pieces.executablePath() != whole.executablePath()) __builtin_trap();
    if (!varnelt::unicode::isValidUTF8(kept) || kept.size() > ApportFilter::maxKept * 3) __builtin_trap();
    for (std::string_view banned : {"\nProcEnviron:", "\nProcCmdline:", "\nProcCwd:"})
        if (("\n" + kept).find(banned) != std::string::npos) __builtin_trap();
    return 0;
}
