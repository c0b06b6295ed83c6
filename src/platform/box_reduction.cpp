/*
 * Shrinks an image by adding source rows into one row of running sums, which becomes averaged
 * pixels when the input reaches the next cell row. The constructor fixes which output column each
 * source column feeds, addRow does the summing, and take flushes what remains and moves the pixels
 * out, which ends the object's use. Rows must come in order, since their position is known only by
 * counting calls.
 */
#include "platform/box_reduction.hpp"

#include <algorithm>

namespace varnelt {

BoxReduction::BoxReduction(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth, std::uint32_t outHeight,
                           unsigned channels)
    : width_(width), height_(height), outWidth_(outWidth), outHeight_(outHeight), channels_(channels) {
    column_.resize(width);
    columns_.assign(outWidth, 0);
    for (std::uint32_t x = 0; x < width; ++x) {
        // The product is taken in 64 bits so large widths do not wrap. Width 5 to 2 maps the
        // columns to 0, 0, 0, 1, 1, with counts 3 and 2.
        column_[x] = static_cast<std::uint32_t>(std::uint64_t{x} * outWidth / width);
        ++columns_[column_[x]];
    }
    sums_.assign(std::size_t{outWidth} * channels, 0);
    out_.reserve(std::size_t{outWidth} * outHeight * channels);
}

std::pair<std::uint32_t, std::uint32_t> BoxReduction::fitting(std::uint32_t width, std::uint32_t height,
                                                              std::uint32_t longest) {
    const std::uint32_t side = std::max(width, height);
    if (side <= longest) return {width, height};
    const auto scaled = [&](std::uint32_t n) {
        // Adding side / 2 rounds to nearest, and the floor of 1 keeps thin images: 10000 by 3
        // fitted to 100 gives 100 by 1.
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (std::uint64_t{n} * longest + side / 2) / side));
    };
    return {scaled(width), scaled(height)};
}

void BoxReduction::addRow(const std::uint8_t* row) {
    const auto cellRow = static_cast<std::uint32_t>(std::uint64_t{nextRow_} * outHeight_ / height_);
    if (cellRow != currentCellRow_) {
        flushRow();
        currentCellRow_ = cellRow;
    }
    for (std::uint32_t x = 0; x < width_; ++x) {
        std::uint64_t* cell = sums_.data() + std::size_t{column_[x]} * channels_;
        for (unsigned c = 0; c < channels_; ++c) cell[c] += row[std::size_t{x} * channels_ + c];
    }
    ++rowsInCell_;
    ++nextRow_;
}

void BoxReduction::flushRow() {
    for (std::uint32_t t = 0; t < outWidth_; ++t) {
        // Counts the rows really fed, so a cell cut short still averages correctly.
        const std::uint64_t count = std::uint64_t{columns_[t]} * rowsInCell_;
        for (unsigned c = 0; c < channels_; ++c) {
            const std::uint64_t sum = sums_[std::size_t{t} * channels_ + c];
            out_.push_back(count ? static_cast<std::uint8_t>((sum + count / 2) / count) : 0);
        }
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    rowsInCell_ = 0;
}

std::vector<std::uint8_t> BoxReduction::take() {
    // No later row arrives to flush the last cell row.
    if (rowsInCell_ > 0) flushRow();
    // Rows never fed (a decode that stopped early) stay black rather than shifting the image.
    out_.resize(std::size_t{outWidth_} * outHeight_ * channels_, 0);
    return std::move(out_);
}

}  // namespace varnelt
