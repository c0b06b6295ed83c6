// Stand-in for libFuzzer's main in the ordinary test build: feeds every file of the seed corpus,
// then a fixed number of deterministic mutations of them (bit flips, truncations, splices, random
// bytes), so that CTest exercises each target briefly under the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Drives one target through a fixed sequence: arguments become seeds, each seed runs unchanged,
// then the loop in main runs inputs derived from them. All the randomness comes from one generator
// passed by reference, so each draw shifts all later ones. A failing target ends the process, so
// reaching the final message means that no input did.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

// Nothing is caught here, so an exception escaping the target also ends the process. Empty input
// still gets a one-byte allocation, passed with size 0.
void run(const Input& input) {
    // A distinct heap copy so that reads past the end are caught by the address sanitizer.
    auto* copy = static_cast<std::uint8_t*>(std::malloc(input.empty() ? 1 : input.size()));
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!input.empty()) std::memcpy(copy, input.data(), input.size());
    LLVMFuzzerTestOneInput(copy, input.size());
    std::free(copy);
}

Input mutate(const Input& seed, std::mt19937_64& rng) {
    Input out = seed;
    std::uniform_int_distribution<int> kind(0, 5);
    // Gives an index below n, or 0 for n == 0, where the modulo would be undefined. Callers pass
    // size() + 1 when the end is a valid position too.
    auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::size_t(rng() % n); };
    int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (kind(rng)) {
        case 0:
            if (!out.empty()) out[pick(out.size())] ^= std::uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (!out.empty()) out[pick(out.size())] = std::uint8_t(rng());
            break;
        case 2: out.resize(pick(out.size() + 1)); break;
        case 3: {
            std::size_t at = pick(out.size() + 1), n = 1 + pick(16);
            Input extra(n);
            for (auto& b : extra) b = std::uint8_t(rng());
            out.insert(out.begin() + std::ptrdiff_t(at), extra.begin(), extra.end());
            break;
        }
        case 4:
            // The range is half-open: with 10 bytes, picks 7 and 2 remove bytes 2 to 6. Equal
            // picks remove nothing, and the last byte always stays.
            if (out.size() > 1) {
                std::size_t a = pick(out.size()), b = pick(out.size());
                out.erase(out.begin() + std::ptrdiff_t(std::min(a, b)), out.begin() + std::ptrdiff_t(std::max(a, b)));
            }
            break;
        default: {
            // interesting values for lengths and offsets
            static const std::uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
            if (out.size() >= 4) {
                // Keeps all four writes inside: with 10 bytes, the start is at most 6 and the last
                // write at 9.
                std::size_t at = pick(out.size() - 3);
                for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = values[rng() % sizeof values];
            }
        }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 1000;
    std::vector<Input> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Must come before the general dash test, which would skip it. Text that is not a number
        // gives 0, leaving only the seeds to run.
        if (arg.rfind("--runs=", 0) == 0) {
            runs = std::atol(arg.c_str() + 7);
            continue;
        }
        if (arg.rfind("-", 0) == 0) continue;  // libFuzzer flags are ignored here
        std::filesystem::path p(arg);
        std::error_code ec;
        auto add = [&](const std::filesystem::path& f) {
            std::ifstream in(f, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        if (std::filesystem::is_directory(p, ec)) {
            for (auto& e : std::filesystem::recursive_directory_iterator(p, ec))
                if (e.is_regular_file()) add(e.path());
        } else if (std::filesystem::is_regular_file(p, ec)) {
            add(p);
        }
    }
    // The loop below takes a remainder by seeds.size(), so there must be at least one seed, if
    // only an empty one.
    if (seeds.empty()) seeds.push_back({});
    for (const auto& s : seeds) run(s);
    std::mt19937_64 rng(0x5EEDF00DULL);
    for (long i = 0; i < runs; ++i) {
        const Input& seed = seeds[std::size_t(rng() % seeds.size())];
        // About one run in eight ignores the seeds and uses 0 to 511 random bytes.
        if (rng() % 8 == 0) {
            Input random(rng() % 512);
            for (auto& b : random) b = std::uint8_t(rng());
            run(random);
        } else {
            run(mutate(seed, rng));
        }
    }
    std::cout << "fuzz smoke: " << seeds.size() << " seeds, " << runs << " mutated inputs, no fault\n";
    return 0;
}
