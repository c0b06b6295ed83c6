// The XMP text editor on the packets it meets: the 28 credit fields written into a photo's
// packet as a camera and an earlier write leave it (the work of one small-photo write), and
// texts just under the size cap made of markup starts only ('<', "<a", "</a"), which every
// search of a field meets at each character, and of the openings the editor itself looks for
// (descriptions, creator lists) that never end. The apply must stay linear in the text: the
// time per byte stays the same from 1 to 4 MiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "sidecar/sidecar_iptc.hpp"
#include "sidecar/xmp_text.hpp"

namespace {

using namespace varnelt;

IPTCPatch credits(int round) {
    const std::string r = std::to_string(round);
    IPTCValues values = {
        {IPTCField::creator, "Anna Rossì; Bruno Verdi " + r},
        {IPTCField::copyright, "© 2024 Anna Rossì " + r},
        {IPTCField::credit, "Studio Rossì " + r},
        {IPTCField::email, "anna@example.com"},
        {IPTCField::phone, "+39 010 555 0100"},
        {IPTCField::website, "https://anna.example"},
        {IPTCField::title, "Tramonto sul porto " + r},
        {IPTCField::caption, std::string(600, 'c') + r},
        {IPTCField::sublocation, "Porto Antico " + r},
        {IPTCField::city, "Genova " + r},
        {IPTCField::region, "Liguria"},
        {IPTCField::country, "Italia"},
        {IPTCField::authorPosition, "Fotografa"},
        {IPTCField::copyrightStatus, "True"},
        {IPTCField::usageTerms, "Solo uso editoriale " + r},
        {IPTCField::webStatement, "https://anna.example/licenza"},
        {IPTCField::source, "Archivio Rossì " + r},
        {IPTCField::instructions, "Citare l'autrice " + r},
        {IPTCField::event, "Festa del mare " + r},
        {IPTCField::contactCity, "Genova"},
        {IPTCField::contactCountry, "Italia"},
        {IPTCField::personInImage, "Carla Neri; Dario Blu " + r},
        {IPTCField::licensorName, "Agenzia Nord " + r},
        {IPTCField::licensorURL, "https://agenzia.example"},
        {IPTCField::copyrightOwner, "Anna Rossì " + r},
        {IPTCField::dataMining, "DMI-PROHIBITED"},
        {IPTCField::modelRelease, "MR-NON"},
        {IPTCField::propertyRelease, "PR-NON"},
    };
    return IPTCPatch(values, {"porto", "città " + r});
}

const Instant kDate = std::chrono::system_clock::time_point(std::chrono::seconds(1'717'000'000));

// The packet a photo holds after one write of the credits: every field in place.
void BM_ApplyTwentyEightFieldsToAWrittenPacket(benchmark::State& state) {
    const auto written = *SidecarIPTC::apply(credits(0), kDate, std::nullopt);
    int round = 1;
    for (auto _ : state) {
        auto text = SidecarIPTC::apply(credits(round++), kDate, written);
        if (!text) state.SkipWithError("refused");
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written.size()));
}
BENCHMARK(BM_ApplyTwentyEightFieldsToAWrittenPacket)->Unit(benchmark::kMicrosecond);

// A text of `bytes` bytes whose description holds nothing but repeats of `run`.
std::string dense(std::string_view run, std::size_t bytes) {
    std::string text(SidecarPatch::templateText);
    const auto at = text.find("/>\n </rdf:RDF>");
    std::string body;
    body.reserve(bytes);
    while (body.size() + run.size() + text.size() + 32 < bytes) body += run;
    text.replace(at, 2, ">\n" + body + "\n  </rdf:Description>");
    return text;
}

void denseApply(benchmark::State& state, std::string_view run) {
    const auto text = dense(run, static_cast<std::size_t>(state.range(0)) * 1024 * 1024 - 1024);
    const IPTCPatch patch = credits(1);
    for (auto _ : state) benchmark::DoNotOptimize(SidecarIPTC::apply(patch, kDate, text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_ApplyToATextOfLessThanSigns(benchmark::State& state) { denseApply(state, "<"); }
void BM_ApplyToATextOfStartTags(benchmark::State& state) { denseApply(state, "<a "); }
void BM_ApplyToATextOfClosingTags(benchmark::State& state) { denseApply(state, "</a>"); }
BENCHMARK(BM_ApplyToATextOfLessThanSigns)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ApplyToATextOfStartTags)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ApplyToATextOfClosingTags)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

// Openings of the names the apply itself walks: the first description's end is found past
// nested descriptions, and a creator list is looked for before one is added.
void BM_ApplyToATextOfDescriptionOpenings(benchmark::State& state) { denseApply(state, "<rdf:Description "); }
void BM_ApplyToATextOfCreatorOpenings(benchmark::State& state) { denseApply(state, "<dc:creator"); }
BENCHMARK(BM_ApplyToATextOfDescriptionOpenings)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ApplyToATextOfCreatorOpenings)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
