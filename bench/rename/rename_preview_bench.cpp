// The whole rename preview of a large shoot on one thread: 10,000 files in 10 folders (RAW+JPEG
// pairs with their sidecars, and single JPEGs), listings of 10,500 names, twins on, numbered
// bases for clashes, and a stack of six rules. The goal is under 100 ms for the whole preview, in
// each of the cases users have: plain names, accented cities and file names (half of them
// decomposed, as cards from other systems bring them), a format whose names all clash and are
// numbered by suffix, and a format without a counter. Beside them: addSuffix over 1,000 to 8,000
// files that all want one name (linear growth), and a slow user pattern over 10,000 names, which
// must give up once its budget is spent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>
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

// What changes between the cases of the preview.
struct Variant {
    bool accented = false;
    std::string format = "{date:yyyyMMdd-HHmmss}_{body}_{city:?=nowhere}_{counter:4}";
};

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

Metadata facts(int shot, bool accented) {
    static const char* models[] = {"Varnelt A1", "Varnelt B2", "Varnelt C3"};
    static const char* serials[] = {"SN-A100", "SN-B200", "SN-C300"};
    static const char* plain[] = {"Genova", "Torino", "Milano"};
    static const char* accentedCities[] = {"Genève", "Zürich", "Kraków"};
    const char* const* cities = accented ? accentedCities : plain;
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

Shoot makeShoot(const Variant& v) {
    Shoot s;
    int shot = 0;
    // "Été" composed on odd frames, decomposed on even ones.
    const auto prefix = [&](int frame, const char* plain) -> std::string {
        if (!v.accented) return plain;
        return frame % 2 ? "\u00C9t\u00E9 " : "E\u0301te\u0301 ";
    };
    const auto add = [&](const std::string& folder, const std::string& name, int frame) {
        const Metadata m = facts(frame, v.accented);
        const Instant date = std::get<Instant>(m.at(MetadataKey::date).value);
        const std::string model = *m.at(MetadataKey::model).asText();
        s.subjects.emplace_back(FileName::parse(name), folder, date, model,
                                frame % 3 == 2 ? std::nullopt : std::optional<std::string>(frame % 3 ? "B" : "A"), m);
        s.listed[folder].push_back(name);
    };
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = "/shoot/card" + std::to_string(f + 1);
        for (int p = 0; p < kPairs; ++p, ++shot) {
            const std::string base = prefix(shot, "IMG_") + number(shot, 4);
            add(folder, base + ".CR2", shot);
            add(folder, base + ".JPG", shot);
            add(folder, base + ".CR2.xmp", shot);
        }
        for (int i = 0; i < kSingles; ++i, ++shot) add(folder, prefix(shot, "DSC  ") + number(shot, 5) + ".JPG", shot);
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
        Rule(id(1), RuleAction::format(NameFormat{v.format, counter, LongNight::sessions(3), true}), {}, true),
        Rule(id(2), RuleAction::protect(BlockRef::index(0)), {}, true),
        Rule(id(3), RuleAction::operation(Op::replace(Anchor{"GENOVA", false, Occurrence::all}, "Genoa")), {}, true),
        Rule(id(4), RuleAction::operation(Op::replaceRegex("_(\\d{4})$", "-n$1", Occurrence::last, true)), {}, true),
        Rule(id(5), RuleAction::operation(Op::changeExtensionCase(CaseStyle::lower)),
             {RuleCondition::kind({FileKind::raw})}, true),
        Rule(id(6), RuleAction::operation(Op::collapseWhitespace()), {}, true),
    };
    return s;
}

const std::vector<Variant>& variants() {
    static const std::vector<Variant> all = {
        {},
        {true},
        {false, "Trip"},                              // every name clashes: numbered by suffix
        {false, "{date:yyyyMMdd}_{city:?=nowhere}"},  // no counter
    };
    return all;
}

const char* const kVariantNames[] = {"plain", "accented", "clashing", "no counter"};

const Shoot& shoot(std::size_t variant = 0) {
    static std::vector<std::optional<Shoot>> made(variants().size());
    if (!made[variant]) made[variant] = makeShoot(variants()[variant]);
    return *made[variant];
}

RenamePreview preview(const Shoot& s) {
    return RenamePreview::build(s.subjects, s.stack, s.listed, s.twins, BatchOrder::captureTime, TimeZone::utc(), "",
                                DuplicatePolicy::addSuffix);
}

void BM_RenamePreview(benchmark::State& state) {
    const auto variant = static_cast<std::size_t>(state.range(0));
    state.SetLabel(kVariantNames[variant]);
    const Shoot& s = shoot(variant);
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
BENCHMARK(BM_RenamePreview)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// n files in one folder, all renamed to "Trip": every group but the first takes a numbered base.
void BM_AddSuffix(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    std::vector<RenameSubject> subjects;
    RenamePreview::ExistingNames listed;
    for (int i = 0; i < n; ++i) {
        const std::string name = "IMG_" + number(i, 5) + ".JPG";
        subjects.emplace_back(FileName::parse(name), "/trip", std::nullopt, std::nullopt, std::nullopt, Metadata{});
        listed["/trip"].push_back(name);
    }
    const RuleStack stack{{"_"},
                          {Rule("C0000000-0000-4000-8000-000000000001",
                                RuleAction::format(NameFormat{"Trip", Counter{}, LongNight::off(), false}), {}, true)}};
    for (auto _ : state)
        benchmark::DoNotOptimize(RenamePreview::build(subjects, stack, listed, TwinOptions{false, {}},
                                                      BatchOrder::asGiven, TimeZone::utc(), "",
                                                      DuplicatePolicy::addSuffix));
    state.SetComplexityN(n);
}
BENCHMARK(BM_AddSuffix)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity();

// 10,000 names of 17 "a" and ^(a+)+b, which backtracks a few milliseconds on each.
void BM_SlowPattern(benchmark::State& state) {
    std::vector<RenameSubject> subjects;
    for (int i = 0; i < 10000; ++i)
        subjects.emplace_back(FileName::parse(std::string(17, 'a') + ".jpg"), "/f", std::nullopt, std::nullopt,
                              std::nullopt, Metadata{});
    const RuleStack stack{
        {"_"},
        {Rule("C0000000-0000-4000-8000-000000000002",
              RuleAction::operation(Op::replaceRegex("^(a+)+b", "x", Occurrence::all, true)), {}, true)}};
    const RenamePreview::ExistingNames listed{{"/f", {}}};
    for (auto _ : state)
        benchmark::DoNotOptimize(RenamePreview::build(subjects, stack, listed, TwinOptions{false, {}},
                                                      BatchOrder::asGiven, TimeZone::utc(), "",
                                                      DuplicatePolicy::markError));
}
BENCHMARK(BM_SlowPattern)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
