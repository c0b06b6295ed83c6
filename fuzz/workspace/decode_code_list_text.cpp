// A code-list file as the user picks it: whatever the bytes, decoding gives valid UTF-8 without a
// leading mark, or refuses with the one encoding error.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/unicode.hpp"
#include "workspace/project_exchange.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const std::string text = varnelt::workspace::decodeCodeListText(bytes);
        if (!varnelt::unicode::isValidUTF8(text)) __builtin_trap();
        const bool marked = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
        if (!marked && bytes.find('\0') != std::string_view::npos) __builtin_trap();
        // UTF-8 comes back as it was, less one leading mark.
        if (!marked && varnelt::unicode::isValidUTF8(bytes) &&
            text != (bytes.starts_with("\uFEFF") ? bytes.substr(3) : bytes))
            __builtin_trap();
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::illegal_byte_sequence) __builtin_trap();
    }
    return 0;
}
