// A take-along manifest travels on other disks and computers: the reader throws the decoder's
// error or gives a manifest that writes back and reads again as the same, and planning a return
// from it never writes a key that is not a plain relative path.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "client_exchange/detached_return.hpp"
#include "client_exchange/exchange_folder.hpp"

using namespace varnelt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<DetachedCopy> copy;
    try {
        copy = DetachedCopy::read(std::span(data, size));
    } catch (const nlohmann::json::exception&) { return 0; }
    try {
        if (!(DetachedCopy::read(copy->data()) == *copy)) std::abort();
    } catch (const std::invalid_argument&) {
        // a text that is not UTF-8 cannot be written
    }
    DetachedReturn::CopyMarks read;
    DetachedReturn::Originals here;
    for (const auto& shot : copy->shots) {
        read[shot.copy] = Marks(5, LabelColor::green, Flag::pick, 3);
        const auto keys = shot.allPaths();
        for (std::size_t i = 0; i < keys.size(); ++i)
            here[keys[i]] = {Marks(), i < shot.sizes.size() ? std::optional(shot.sizes[i]) : std::nullopt,
                             shot.captured};
    }
    const auto plan = DetachedReturn::plan(*copy, read, here);
    for (const auto& [key, marks] : plan.changes) {
        if (!ExchangePath::isSafeRelative(key)) std::abort();
        if (marks.stars != 5) std::abort();
    }
    (void)DetachedReturn::marksFile(*copy, read, "", Instant{});
    (void)DetachedCopy::Estimate(static_cast<std::int64_t>(size) * 1'000'000'000'000LL).fits(copy->longSide);
    return 0;
}
