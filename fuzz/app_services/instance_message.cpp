// What a later launch sends the running one: a frame that decodes encodes to the same bytes.
#include <cstddef>
#include <cstdint>

#include "app_services/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnelt::InstanceMessage;
    const std::span<const std::uint8_t> frame(data, size);
    const auto message = InstanceMessage::decode(frame);
    if (!message) return 0;
    if (message->kind == InstanceMessage::Kind::open && message->paths.empty()) __builtin_trap();
    const std::string again = message->encode();
    if (again.size() != size || !std::equal(again.begin(), again.end(), frame.begin(),
                                            [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        __builtin_trap();
    return 0;
}
