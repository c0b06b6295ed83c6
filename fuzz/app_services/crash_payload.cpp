// A queued crash payload: a file that decodes encodes back to bytes that decode to the same
// payload, and fitting it to a limit keeps it readable and within the limit when it can.
#include <cstddef>
#include <cstdint>

#include "app_services/crash_payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnelt::CrashPayload;
    auto payload = CrashPayload::decode(std::span(data, size));
    if (!payload) return 0;
    auto bytes = payload->encoded();
    if (CrashPayload::decode(bytes) != payload) __builtin_trap();
    // A small limit makes the cuts run on every input.
    const std::size_t limit = bytes.size() / 2 + 200;
    CrashPayload fitted = payload->fitted(limit);
    auto fittedBytes = fitted.encoded();
    if (!CrashPayload::decode(fittedBytes)) __builtin_trap();
    (void)fitted.summary();
    (void)CrashPayload::clean(payload->model);
    return 0;
}
