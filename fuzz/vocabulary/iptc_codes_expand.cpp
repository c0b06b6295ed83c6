// Expands and scans arbitrary texts. Input layout: flag byte, number, total, then fields
// separated by NUL: text, camera, file name, named key, named value, ...
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/iptc_codes.hpp"

namespace {

// Reads up to eight bytes, most significant first, and moves data and size past them. Short input
// gives a smaller number rather than a failure: the bytes 01 02 give 258, and no bytes give 0.
std::int64_t takeNumber(const std::uint8_t*& data, std::size_t& size) {
    std::uint64_t raw = 0;
    const std::size_t n = size < 8 ? size : 8;
    for (std::size_t i = 0; i < n; ++i) raw = (raw << 8) | data[i];
    data += n;
    size -= n;
    std::int64_t value;
    // Copying the bit pattern lets the top bit make the number negative: eight FF bytes give -1.
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    ++data;
    --size;
    const auto number = takeNumber(data, size);
    const auto total = takeNumber(data, size);

    std::vector<std::string> parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    // Runs at least once, so parts[0] exists even for empty input. A NUL at the end adds an empty
    // last part.
    while (true) {
        const auto cut = rest.find('\0');
        parts.emplace_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    const std::string& text = parts[0];
    std::optional<std::string> camera;
    if (parts.size() > 1 && (flags & 2)) camera = parts[1];
    const std::string fileName = parts.size() > 2 ? parts[2] : std::string{};
    std::map<std::string, std::string> named;
    // Names and values alternate from part 3. A name with no value after it is dropped: with six
    // parts, 3 and 4 make a pair and 5 is ignored. A repeated name keeps its last value.
    for (std::size_t i = 3; i + 1 < parts.size(); i += 2) named[parts[i]] = parts[i + 1];

    std::optional<Instant> date;
    // The remainder keeps the sign of number, so the date stays within 9,000,000,000 seconds
    // either side of Instant{}, a distance that fits a signed 64-bit count of nanoseconds.
    if (flags & 1) date = Instant{} + std::chrono::seconds((number % 9'000'000'000LL));
    // The upper four flag bits give 0 to 15, hence whole-hour offsets from -8 to +7: flags 0xF0
    // give 7 * 3600 = 25200 seconds.
    const auto zone = TimeZone::fixedOffset(((flags >> 4) - 8) * 3600);
    const IPTCCodes::Context context(date, camera, fileName, (flags & 4) ? std::optional(number) : std::nullopt, zone,
                                     (flags & 8) ? std::optional(total) : std::nullopt, named);

    const auto expanded = IPTCCodes::expand(text, context);
    // With no opening brace there is nothing to expand, so the text has to come back unchanged.
    if (text.find('{') == std::string::npos && expanded != text) std::abort();
    (void)IPTCCodes::codes(text);
    (void)IPTCCodes::emptyCodes(text, context);
    (void)IPTCCodes::unknownCodes(text, context);
    for (auto code : IPTCCodes::allCodes()) (void)context.value(code);
    return 0;
}
