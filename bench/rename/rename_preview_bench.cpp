// The whole rename preview of a large shoot on one thread: 10,000 files in 10 folders (RAW+JPEG
// pairs with their sidecars, and single JPEGs), listings of 10,500 names, twins on, numbered
// bases for clashes, and a stack of six rules. The goal is under 100 ms for the whole preview.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "rename/rename_preview.hpp"

namespace {

using namespace varnelt;
using namespace std::chrono;
using Op = RenameOperation;

constexpr int kFolders = 10;
constexpr int kPairs = 250;    // per folder: CR2 + JPG + CR2.xmp each
constexpr int kSingles = 250;  // per folder
constexpr int kOthers = 50;    // listed names per folder that are not in the batch

struct Shoot {
    std::vector<RenameSubject> subjects;
    RenamePreview::ExistingNames listed;
    RuleStack stack;
    TwinOptions twins{true, {"cr2", "jpg", "xmp"}};
};

std::string number(int n, int width) {
    std::string digits = std::to_string(n);
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(digits.size()))), '0') + digits;
}

Metadata facts(int shot) {
    static const char* models[] = {"Varnelt A1", "Varnelt B2", "Varnelt C3"};
    static const char* serials[] = {"SN-A100", "SN-B200", "SN-C300"};
    static const char* cities[] = {"Genova", "Torino", "Milano"};
    Metadata m;
    // Two frames a minute, with a four-hour pause every 900 frames (a new session).
    const auto at = sys_days(2024y / June / 1) + hours(18) + seconds(shot * 30) + hours(4 * (shot / 900)) +
                    milliseconds((shot * 37) % 1000);
    m.emplace(MetadataKey::date, MetadataValue::date(Instant(at)));
    m.emplace(MetadataKey::model, MetadataValue::text(models[shot % 3]));
    m.emplace(MetadataKey::serial, MetadataValue::text(serials[shot % 3]));
    m.emplace(MetadataKey::iso, MetadataValue::integer(100 << (shot % 6)));
    m.emplace(MetadataKey::shutter, MetadataValue::number(1.0 / (60 << (shot % 4))));
    m.emplace(MetadataKey::aperture, MetadataValue::number(2.8 + (shot % 5)));
    if (shot % 7 != 0) m.emplace(MetadataKey::city, MetadataValue::text(cities[shot % 3]));
    return m;
}

Shoot makeShoot() {
    Shoot s;
    int shot = 0;
    const auto add = [&](const std::string& folder, const std::string& name, int frame) {
        const Metadata m = facts(frame);
        const Instant date = std::get<Instant>(m.at(MetadataKey::date).value);
        const std::string model = *m.at(MetadataKey::model).asText();
        s.subjects.emplace_back(FileName::parse(name), folder, date, model,
                                frame % 3 == 2 ? std::nullopt : std::optional<std::string>(frame % 3 ? "B" : "A"), m);
        s.listed[folder].push_back(name);
    };
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = "/shoot/card" + std::to_string(f + 1);
        for (int p = 0; p < kPairs; ++p, ++shot) {
            const std::string base = "IMG_" + number(shot, 4);
            add(folder, base + ".CR2", shot);
            add(folder, base + ".JPG", shot);
            add(folder, base + ".CR2.xmp", shot);
        }
        for (int i = 0; i < kSingles; ++i, ++shot) add(folder, "DSC  " + number(shot, 5) + ".JPG", shot);
        for (int i = 0; i < kOthers; ++i)
            s.listed[folder].push_back(i < 40 ? "20240601_A_Genova_" + number(i + 1, 4) + ".jpg"
                                              : "notes " + std::to_string(i) + ".txt");
    }

    const auto id = [](int n) { return "B0000000-0000-4000-8000-00000000000" + std::to_string(n); };
    const Counter counter{.start = 1,
                          .step = 1,
                          .padding = 4,
                          .reset = CounterReset::never,
                          .position = InsertPosition::end(),
                          .continues = true};
    s.stack.separators = {"_", " "};
    s.stack.rules = {
        Rule(id(1),
             RuleAction::format(NameFormat{"{date:yyyyMMdd-HHmmss}_{body}_{city:?=nowhere}_{counter:4}", counter,
                                           LongNight::sessions(3), true}),
             {}, true),
        Rule(id(2), RuleAction::protect(BlockRef::index(0)), {}, true),
        Rule(id(3), RuleAction::operation(Op::replace(Anchor{"GENOVA", false, Occurrence::all}, "Genoa")), {}, true),
        Rule(id(4), RuleAction::operation(Op::replaceRegex("_(\\d{4})$", "-n$1", Occurrence::last, true)), {}, true),
        Rule(id(5), RuleAction::operation(Op::changeExtensionCase(CaseStyle::lower)),
             {RuleCondition::kind({FileKind::raw})}, true),
        Rule(id(6), RuleAction::operation(Op::collapseWhitespace()), {}, true),
    };
    return s;
}

const Shoot& shoot() {
    static const Shoot instance = makeShoot();
    return instance;
}

RenamePreview preview(const Shoot& s) {
    return RenamePreview::build(s.subjects, s.stack, s.listed, s.twins, BatchOrder::captureTime, TimeZone::utc(), "",
                                DuplicatePolicy::addSuffix);
}

void BM_RenamePreview(benchmark::State& state) {
    const Shoot& s = shoot();
    std::size_t changed = 0;
    for (auto _ : state) {
        const auto result = preview(s);
        changed = result.changedCount();
        benchmark::DoNotOptimize(result);
    }
    state.counters["files"] = static_cast<double>(s.subjects.size());
    state.counters["changed"] = static_cast<double>(changed);
    // Seconds per file, shown with an SI prefix.
    state.counters["per_file"] = benchmark::Counter(
        static_cast<double>(s.subjects.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_RenamePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenameSteps(benchmark::State& state) {
    const Shoot& s = shoot();
    for (auto _ : state)
        benchmark::DoNotOptimize(RenamePreview::steps(1, s.subjects, s.stack, s.listed, s.twins,
                                                      BatchOrder::captureTime, TimeZone::utc(), ""));
}
BENCHMARK(BM_RenameSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

// One file's way to its name, printed once so that the figures come with what they computed.
void printOneFile() {
    const Shoot& s = shoot();
    const auto result = preview(s);
    std::printf("%s -> %s\n", s.subjects[1].name().fullName().c_str(), result.items[1].newName.fullName().c_str());
    for (const auto& step :
         RenamePreview::steps(1, s.subjects, s.stack, s.listed, s.twins, BatchOrder::captureTime, TimeZone::utc(), ""))
        std::printf("  %s %s%s\n", step.ruleID.c_str(), step.name.fullName().c_str(), step.changed ? " (changed)" : "");
    std::printf("%zu items, %zu changed, %s\n", result.items.size(), result.changedCount(),
                result.hasErrors() ? "with errors" : "no errors");
}

}  // namespace

int main(int argc, char** argv) {
    printOneFile();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
