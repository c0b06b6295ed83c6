#pragma once
// Image reduction by box averages, fed one row at a time from top to bottom, so that an image far
// larger than memory reduces with one output row of sums: each source pixel falls into the cell
// (x * outWidth / width, y * outHeight / height), and each cell is the rounded mean of its pixels.
#include <cstdint>
#include <utility>
#include <vector>

namespace varnelt {

class BoxReduction {
public:
    // outWidth and outHeight at least 1 and at most width and height.
    BoxReduction(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth, std::uint32_t outHeight,
                 unsigned channels);

    // The size that fits `longest` on the longer side, keeping the aspect; never larger than the
    // image, never 0.
    static std::pair<std::uint32_t, std::uint32_t> fitting(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t longest);

    // The next source row: `width` pixels of `channels` bytes each.
    void addRow(const std::uint8_t* row);
    // The reduced pixels, rows top to bottom; valid once every source row was added.
    std::vector<std::uint8_t> take();

    std::uint32_t outWidth() const { return outWidth_; }
    std::uint32_t outHeight() const { return outHeight_; }

private:
    void flushRow();

    std::uint32_t width_, height_, outWidth_, outHeight_;
    unsigned channels_;
    std::uint32_t nextRow_ = 0;
    std::uint32_t currentCellRow_ = 0;
    std::uint32_t rowsInCell_ = 0;
    std::vector<std::uint32_t> column_;   // the cell column of each source column
    std::vector<std::uint32_t> columns_;  // source columns per cell column
    std::vector<std::uint64_t> sums_;     // one cell row
    std::vector<std::uint8_t> out_;
};

}  // namespace varnelt
