// Captions checked per second, through Apertium and through the word-shape fallback, over a
// mix of Italian and English captions of a wedding's photos.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client_exchange/caption_draft.hpp"

using namespace varnelt;

namespace {

const CaptionFacts kFacts = {{"sposa", "sposo", "altare", "chiesa", "bride", "church", "rings"},
                             std::string("Matrimonio di Anna e Luca"),
                             std::string("primo ballo"),
                             {"Duomo", "Milano", "Italia"}};

// The fourth caption's damigelle and fiori and the fifth's altar and ceremony are in none of the
// facts, so the mix also holds words the facts do not supply.
const std::vector<std::string> kCaptions = {
    "La sposa e lo sposo all'altare del Duomo di Milano.",
    "Anna e Luca durante il primo ballo, tra gli applausi degli invitati.",
    "The bride and the groom at the church in Milano.",
    "Tre damigelle con i fiori nella chiesa.",
    "Rings on the altar before the ceremony.",
    "Lo sposo aspetta la sposa davanti alla chiesa.",
};

void run(benchmark::State& state, LexicalTagger& tagger) {
    std::size_t i = 0, grounded = 0;
    for (auto _ : state) {
        // The captions are taken in turn: with six of them, i = 7 checks the second, as 7 % 6 = 1.
        grounded += CaptionDraft::isGrounded(kCaptions[i % kCaptions.size()], kFacts, tagger) ? 1 : 0;
        ++i;
    }
    benchmark::DoNotOptimize(grounded);
    // i ends as the number of captions checked, and kIsRate divides it by the elapsed time.
    state.counters["captions/s"] = benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
}

void BM_IsGroundedApertium(benchmark::State& state) {
    if (!ApertiumTagger::isInstalled()) {
        state.SkipWithError("Apertium is not installed (scripts/setup)");
        // SkipWithError does not leave the function, so this return is what keeps the tagger from
        // being built.
        return;
    }
    // The library may call this function several times while it looks for an iteration count; a
    // static tagger is built once, before the timed loop.
    static ApertiumTagger tagger;
    run(state, tagger);
}

void BM_IsGroundedWordShapes(benchmark::State& state) {
    WordShapeTagger tagger;
    run(state, tagger);
}

}  // namespace

// Wall time: the tagging runs in the pipeline's own processes.
BENCHMARK(BM_IsGroundedApertium)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IsGroundedWordShapes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
