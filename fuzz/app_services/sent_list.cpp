// "Sent.json": a list that decodes writes out and decodes to the same list.
#include <cstddef>
#include <cstdint>

#include "app_services/crash_queue.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnelt::CrashQueue;
    auto list = CrashQueue::decodeSent(std::span(data, size));
    if (!list) return 0;
    for (auto& sent : *list) {
        // The file keeps whole seconds.
        sent.sentAt = std::chrono::floor<std::chrono::seconds>(sent.sentAt);
    }
    std::string text = CrashQueue::encodeSent(*list);
    auto again = CrashQueue::decodeSent(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!again || *again != *list) __builtin_trap();
    return 0;
}
