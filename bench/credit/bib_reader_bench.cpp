// Reading race bibs in a camera-sized photo as the workspace model does: a 6000 x 4000 JPEG of a
// runner's scene with two bibs, made small to 2400 pixels and read by the text recognizer.
// Loading and recognition are timed apart; each reports milliseconds per photo.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "credit/bib_reader.hpp"
#include "support/bench_shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

constexpr std::uint32_t kLargestSide = 2400;
const std::set<std::string> kKnown{"42", "17", "99", "1234"};

using bench::shell;

struct Photo {
    fs::path folder = fs::temp_directory_path() / ("varnelt-bench-bibs-" + std::to_string(::getpid()));
    fs::path file = folder / "IMG_0001.JPG";

    Photo() {
        fs::create_directories(folder);
        // Noise under the bibs, so that the file decodes like a photo and not a flat colour.
        shell(
            "convert -seed 7 -size 6000x4000 plasma:fractal -attenuate 0.3 +noise Gaussian"
            " -fill white -draw 'rectangle 700,1500 2300,2500' -draw 'rectangle 3600,1500 5200,2500'"
            " -fill black -font DejaVu-Sans-Bold -pointsize 600 -annotate +800+2250 0042"
            " -annotate +3900+2250 17 -quality 92 '" +
            file.string() + "'");
    }
    ~Photo() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

const Photo& photo() {
    static const Photo made;
    return made;
}

void load(benchmark::State& state) {
    const auto& file = photo().file;  // made before the clock starts
    for (auto _ : state) {
        auto image = BibReader::loadImage(file, kLargestSide, BibReader::smallestPreviewSide);
        if (!image) throw std::runtime_error("the photo did not load");
        benchmark::DoNotOptimize(image);
    }
}

void recognize(benchmark::State& state) {
    const auto image = BibReader::loadImage(photo().file, kLargestSide, BibReader::smallestPreviewSide);
    if (!image) throw std::runtime_error("the photo did not load");
    for (auto _ : state) {
        auto numbers = BibReader::recognize(*image, kKnown);
        if (!numbers) throw std::runtime_error("recognition failed");
        benchmark::DoNotOptimize(numbers);
    }
    const auto numbers = BibReader::recognize(*image, kKnown);
    std::string found;
    for (const auto& number : *numbers) found += number + " ";
    state.SetLabel("found: " + found);
}

void read(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(BibReader::read(photo().file, kKnown, kLargestSide));
}

BENCHMARK(load)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(recognize)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(read)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
