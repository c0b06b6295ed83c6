#pragma once
// What the capture-time benchmarks share: timing a piece of work, and the photo they copy: a
// noisy JPEG of about 2 MB with the capture dates a camera writes.
#include <chrono>
#include <filesystem>

#include "support/bench_shell.hpp"

namespace varnelt::bench {

template <class F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void makeDatedJPEG(const std::filesystem::path& file) {
    // A noisy photo compresses badly: about 2 MB at this size and quality.
    shell("convert -seed 5 -size 1600x1200 plasma:fractal -attenuate 0.6 +noise Gaussian -quality 95 " + quoted(file));
    shell(
        "exiftool -q -overwrite_original -EXIF:DateTimeOriginal='2023:06:01 10:00:00' "
        "-EXIF:CreateDate='2023:06:01 10:00:00' -EXIF:ModifyDate='2023:06:02 09:00:00' "
        "-EXIF:OffsetTime*=+02:00 -EXIF:SubSecTime*=50 -XMP-exif:DateTimeOriginal='2023:06:01 10:00:00+02:00' "
        "-XMP-xmp:CreateDate='2023:06:01 10:00:00.50+02:00' " +
        quoted(file));
}

}  // namespace varnelt::bench
