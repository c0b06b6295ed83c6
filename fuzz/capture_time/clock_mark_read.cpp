// Reads a clock mark from arbitrary bytes. A mark that reads and is written into the empty packet
// reads back with the same fields but the written time; taking it out leaves no mark.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "capture_time/clock_mark.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    const auto mark = ClockMark::readData(std::span<const std::uint8_t>(data, size));
    if (!mark) return 0;
    const auto text = ClockMark::write(*mark, std::nullopt, 0, std::nullopt);
    // A field holding another property's attribute text cannot be written: nothing is.
    if (!text) return 0;
    const auto again = ClockMark::read(*text);
    if (!again || again->original != mark->original || again->offset != mark->offset || again->body != mark->body ||
        again->file != mark->file)
        std::abort();
    if (ClockMark::read(ClockMark::remove(*text))) std::abort();
    return 0;
}
