/*
 * Builds random UUIDs from the kernel's random source and normalises UUID text, both giving the
 * same upper-case hyphenated spelling, so results of the two compare as plain strings.
 */
#include "platform/uuid.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include <sys/random.h>

#include "platform/file_descriptor.hpp"

namespace varnelt {

std::string randomUUID() {
    std::array<std::uint8_t, 16> b{};
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so each pass resumes at `got`; a failure
    // throws, and no UUID is made from a partly filled array.
    while (got < b.size()) {
        const ssize_t n = fileops::retryOnEINTR([&] { return ::getrandom(b.data() + got, b.size() - got, 0); });
        if (n < 0) throw std::runtime_error("no random source");
        got += static_cast<std::size_t>(n);
    }
    // Only the high nibble is replaced: 0xE7 becomes 0x47.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 0x0F]);
    }
    return out;
}

std::optional<std::string> uuidFromText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        // Hyphens must stand exactly here; the version and variant digits are not examined.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
        } else if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace varnelt
