#pragma once
// How the subjects of a batch are ordered for counters and for the preview: by capture time, as
// the caller gave them, or by name as a file browser shows them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "rename/rename_subject.hpp"

namespace varnelt {

class BatchOrder {
public:
    enum Value : std::uint8_t { captureTime, asGiven, name };

    constexpr BatchOrder(Value value = captureTime) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // A permutation of the positions 0 … n−1 in the chosen order. Names compare as a file browser
    // orders them (case ignored, digit runs by value, the user's collation); undated subjects go
    // after the dated ones; whatever still ties keeps the given order.
    static std::vector<std::size_t> order(std::span<const RenameSubject> subjects, BatchOrder order);

private:
    Value value_;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::BatchOrder> {
    std::size_t operator()(varnelt::BatchOrder order) const noexcept { return static_cast<std::size_t>(order); }
};
