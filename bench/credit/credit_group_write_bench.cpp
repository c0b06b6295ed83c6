// The in-file credit write over folders of JPEGs (192 of about 0.46 MB, 32 of about 8 MB), each
// way beside its floor (bench/support/durable_floor.hpp, plain C calls): one photo at a time
// (EmbeddedIPTC::write) beside the durable rewrite of one file (read it, write a temporary,
// fsync, rename, fsync the folder); and 32 photos a group, as the in-file group write alone
// (EmbeddedIPTC::writeAll) and as the credit writer's group write the application uses
// (CreditWriter::writeAll with its journal and the values the plan was made from), beside the
// floor of a group commit (32 temporaries synced, renamed, one folder fsync).
// Interleaved rounds, so that the disk's drift and a shared machine's load fall on every way
// alike: each round starts every way on fresh copies of the same photo, and the ways take turns
// group by group in an order that turns with every group. Each round gives each way its time
// over the set and each ratio to its floor; printed are the median and the range over the
// rounds, the processor time of each way a photo (user and system, every thread of ours), and
// the load average.
// Arguments after the benchmark library's: a set label ("0.5MB" or "8MB") runs that set alone;
// "rounds=N" sets the number of rounds (15).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "credit/credit_journal.hpp"
#include "credit/credit_photo.hpp"
#include "credit/credit_writer.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "support/bench_shell.hpp"
#include "support/credit_patch.hpp"
#include "support/durable_floor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

constexpr std::size_t kGroup = 32;

// The ways, each with the folder of its copies.
enum Way : std::size_t { oneFloor, one, groupFloor, embedded, writer, kWays };
const char* const kWayFolders[kWays] = {"floor", "one", "group-floor", "embedded", "writer"};

// The ratios quoted: a way's rate over its floor's.
struct Ratio {
    const char* name;
    Way way, floor;
};
// writer/embedded is what the credit writer's locks, checks and journal cost the group write.
constexpr std::array<Ratio, 4> kRatios = {{{"one/floor", one, oneFloor},
                                           {"embedded/group", embedded, groupFloor},
                                           {"writer/group", writer, groupFloor},
                                           {"writer/embedded", writer, embedded}}};

struct PhotoSet {
    std::string label;
    int count = 0;
    std::string size;  // of the generated image
    fs::path base;
    std::array<fs::path, kWays> folders;
    std::array<std::vector<fs::path>, kWays> photos;
    std::array<std::vector<double>, kWays> seconds;  // one sum a round
    std::array<double, kWays> processorSeconds{};    // over every round
};

// The camera JPEG every copy of the set is made from.
void make(PhotoSet& set, const fs::path& root) {
    set.base = root / (set.label + ".jpg");
    bench::makeCameraJPEG(set.base, set.size);
    for (std::size_t w = 0; w < kWays; ++w) {
        set.folders[w] = root / (set.label + "-" + kWayFolders[w]);
        for (int i = 0; i < set.count; ++i)
            set.photos[w].push_back(set.folders[w] / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
    }
    std::printf("%s: %d photos of %.2f MB\n", set.label.c_str(), set.count, fs::file_size(set.base) / 1e6);
}

// Every way's folder again holds fresh copies of the base photo, on disk before any clock runs.
void freshCopies(const PhotoSet& set) {
    for (std::size_t w = 0; w < kWays; ++w) {
        fs::remove_all(set.folders[w]);
        fs::create_directories(set.folders[w]);
        for (const auto& photo : set.photos[w]) fs::copy_file(set.base, photo);
    }
    ::sync();
}

// Processor time of this process so far, every thread's, user and system.
double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What `work` took once what earlier work left unwritten is on disk: seconds on the clock and
// of the processor.
struct Took {
    double seconds = 0, processor = 0;
};
Took took(const std::function<void()>& work) {
    ::sync();
    const double processor = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processorSeconds() - processor};
}

void floorOne(const std::vector<fs::path>& photos, const std::string& folder) {
    for (const auto& photo : photos) {
        const std::string temporary = photo.string() + ".tmp";
        if (bench::durableRewrite(photo.c_str(), temporary.c_str(), folder.c_str()) != 0)
            throw std::runtime_error("floor failed: " + photo.string());
    }
}

void floorGroup(const std::vector<fs::path>& photos, const std::string& folder) {
    std::vector<std::string> paths, temporaries;
    for (const auto& photo : photos) {
        paths.push_back(photo.string());
        temporaries.push_back(paths.back() + ".tmp");
    }
    std::vector<const char*> names, temporaryNames;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        names.push_back(paths[i].c_str());
        temporaryNames.push_back(temporaries[i].c_str());
    }
    if (bench::durableRewriteGroup(names.data(), temporaryNames.data(), names.size(), folder.c_str()) != 0)
        throw std::runtime_error("group floor failed");
}

// One group of photos written by one way, timed.
Took timedGroup(Way w, const std::vector<fs::path>& group, const PhotoSet& set, const IPTCPatch& p,
                CreditJournal& journal) {
    switch (w) {
    case oneFloor: return took([&] { floorOne(group, set.folders[w].string()); });
    case one:
        return took([&] {
            for (const auto& photo : group)
                if (!EmbeddedIPTC::write(p, std::chrono::system_clock::now(), photo, [](const auto&) {}))
                    throw std::runtime_error("not written: " + photo.string());
        });
    case groupFloor: return took([&] { floorGroup(group, set.folders[w].string()); });
    case embedded:
        return took([&] {
            for (const auto& outcome :
                 EmbeddedIPTC::writeAll(p, std::chrono::system_clock::now(), group, [](const auto&) {}))
                if (outcome.error || !outcome.written) throw std::runtime_error("not written in the group");
        });
    case writer: {
        // The values each plan was made from, read before the clock starts as the planner does.
        std::vector<CreditWriter::BatchItem> items;
        for (const auto& photo : group) items.push_back({photo, p, CreditPhoto::currentFields(photo)});
        return took([&] {
            for (const auto& result : CreditWriter::writeAll(items, &journal, std::chrono::system_clock::now()))
                if (result.error || !result.entry) throw std::runtime_error("not written by the credit writer");
        });
    }
    case kWays: break;
    }
    return {};
}

void round(PhotoSet& set, int r, CreditJournal& journal) {
    freshCopies(set);
    const IPTCPatch p = bench::fullCredit(r);
    std::array<double, kWays> sums{};
    std::size_t turn = static_cast<std::size_t>(r);
    for (std::size_t from = 0; from < static_cast<std::size_t>(set.count); from += kGroup, ++turn) {
        const auto to = std::min(from + kGroup, static_cast<std::size_t>(set.count));
        for (std::size_t k = 0; k < kWays; ++k) {
            const auto w = static_cast<Way>((turn + k) % kWays);
            const std::vector<fs::path> group(set.photos[w].begin() + static_cast<std::ptrdiff_t>(from),
                                              set.photos[w].begin() + static_cast<std::ptrdiff_t>(to));
            const Took t = timedGroup(w, group, set, p, journal);
            sums[w] += t.seconds;
            set.processorSeconds[w] += t.processor;
        }
    }
    for (std::size_t w = 0; w < kWays; ++w) set.seconds[w].push_back(sums[w]);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(const PhotoSet& set) {
    const std::size_t rounds = set.seconds[0].size();
    std::printf("\n%s, %zu rounds: photos per second, median [lowest-highest round]; processor ms a photo\n",
                set.label.c_str(), rounds);
    for (std::size_t w = 0; w < kWays; ++w) {
        std::vector<double> rates;
        for (double s : set.seconds[w]) rates.push_back(set.count / s);
        std::printf("  %-12s %8.1f [%.1f-%.1f] %8.3f\n", kWayFolders[w], median(rates),
                    *std::min_element(rates.begin(), rates.end()), *std::max_element(rates.begin(), rates.end()),
                    set.processorSeconds[w] * 1e3 / (static_cast<double>(set.count) * static_cast<double>(rounds)));
    }
    std::printf("%s: ratio to the floor in each round, median [lowest-highest]\n", set.label.c_str());
    for (const auto& ratio : kRatios) {
        std::vector<double> each;
        for (std::size_t r = 0; r < rounds; ++r)
            each.push_back(set.seconds[ratio.floor][r] / set.seconds[ratio.way][r]);
        std::printf("  %-15s %5.2f [%.2f-%.2f]  rounds:", ratio.name, median(each),
                    *std::min_element(each.begin(), each.end()), *std::max_element(each.begin(), each.end()));
        for (double x : each) std::printf(" %.2f", x);
        std::printf("\n");
    }
}

void BM_Nothing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("group write, see the figures printed", BM_Nothing)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<std::string> only;
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("rounds=", 0) == 0) rounds = std::max(1, std::atoi(argument.c_str() + 7));
        else only.push_back(argument);
    }
    const fs::path root = fs::temp_directory_path() / ("varnelt-bench-group-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    ::setenv("CFFIXED_USER_HOME", (root / "home").c_str(), 1);
    ::setenv("VARNELT_LOCK_DIR", (root / "locks").c_str(), 1);
    std::vector<PhotoSet> sets;
    for (const auto& [label, count, size] : {std::tuple{"0.5MB", 192, "1100x800"}, {"8MB", 32, "4440x3330"}}) {
        if (!only.empty() && std::find(only.begin(), only.end(), label) == only.end()) continue;
        auto& set = sets.emplace_back();
        set.label = label, set.count = count, set.size = size;
    }
    try {
        for (auto& set : sets) make(set, root);
        const auto journal = CreditJournal::create(root / "registro", std::chrono::system_clock::now());
        for (int r = 0; r < rounds; ++r)
            for (auto& set : sets) round(set, r, *journal);
        double load[3] = {0, 0, 0};
        (void)::getloadavg(load, 3);
        std::printf("\n%zu photos a group; load %.2f %.2f %.2f\n", kGroup, load[0], load[1], load[2]);
        for (const auto& set : sets) report(set);
    } catch (const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
