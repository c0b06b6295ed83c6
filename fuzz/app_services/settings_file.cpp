// The settings file: reading either refuses the bytes or gives settings that write out and read
// back to the same settings.
#include <cstddef>
#include <cstdint>

#include "app_services/user_defaults.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto values = varnelt::SettingsFormat::read(std::span(data, size));
    if (!values) return 0;
    std::string text = varnelt::SettingsFormat::write(*values);
    auto again =
        varnelt::SettingsFormat::read(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!again || varnelt::SettingsFormat::write(*again) != text) __builtin_trap();
    return 0;
}
