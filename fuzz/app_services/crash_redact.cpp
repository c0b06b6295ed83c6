// Redaction of any bytes: never fails, gives well-formed UTF-8, and leaves no home folder of the
// context behind an ordinary path separator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app_services/crash_redaction.hpp"
#include "platform/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto context = varnelt::CrashRedaction::filtered({"/home/ann", "/srv/we(ird)+home\\E.x"},
                                                                  {"Ann Example", "annbox", "annbox.local"});
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string out = varnelt::CrashRedaction::redact(text, context);
    if (!varnelt::unicode::isValidUTF8(out)) __builtin_trap();
    if (out.find("/home/ann/") != std::string::npos) __builtin_trap();
    if (out.find("annbox") != std::string::npos) __builtin_trap();
    (void)varnelt::CrashRedaction::redactPath(out);
    return 0;
}
