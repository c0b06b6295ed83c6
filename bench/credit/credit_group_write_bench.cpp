// The in-file credit write over folders of JPEGs (1,000 of about 0.5 MB, 200 of about 8 MB),
// each way beside its floor (bench/support/durable_floor.hpp, plain C calls): one photo at a
// time (EmbeddedIPTC::write) beside the durable rewrite of one file (read it, write a temporary,
// fsync, rename, fsync the folder); and 32 photos a group, as the in-file group write alone
// (EmbeddedIPTC::writeAll) and as the credit writer's group write the application uses
// (CreditWriter::writeAll with its journal and the values the plan was made from), beside the
// floor of a group commit (32 temporaries synced, renamed, one folder fsync). The ways take
// turns group by group, each on its own copies of the same photos, so that the load of a shared
// machine falls on all of them alike; three rounds, each timed way summed over its groups, and
// the median round printed as photos per second with the ratios and the load average.
// Arguments after the benchmark library's: a set label ("0.5MB" or "8MB") runs that set alone.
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

#include <unistd.h>

#include "credit/credit_journal.hpp"
#include "credit/credit_photo.hpp"
#include "credit/credit_writer.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "support/bench_shell.hpp"
#include "support/durable_floor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

constexpr int kRounds = 3;
constexpr std::size_t kGroup = 32;

using bench::quoted;
using bench::shell;

// The 28 fields of a full credit, the city changed every round so that every round writes.
IPTCPatch patch(int round) {
    std::string caption = "Barche al porto di Genova, città di mare.";
    while (caption.size() < 600) caption += " Le reti asciugano al sole e i gabbiani gridano sopra la darsena.";
    return IPTCPatch({{IPTCField::creator, "Anna Rossì; Bruno Verdi"},
                      {IPTCField::copyright, "© 2024 Anna Rossì"},
                      {IPTCField::credit, "Studio Rossì"},
                      {IPTCField::email, "anna@example.com"},
                      {IPTCField::phone, "+39 010 555 0100"},
                      {IPTCField::website, "https://anna.example"},
                      {IPTCField::title, "Tramonto sul porto"},
                      {IPTCField::caption, caption},
                      {IPTCField::sublocation, "Porto Antico"},
                      {IPTCField::city, "Genova " + std::to_string(round)},
                      {IPTCField::region, "Liguria"},
                      {IPTCField::country, "Italia"},
                      {IPTCField::authorPosition, "Fotografa"},
                      {IPTCField::copyrightStatus, "True"},
                      {IPTCField::usageTerms, "Solo uso editoriale"},
                      {IPTCField::webStatement, "https://anna.example/licenza"},
                      {IPTCField::source, "Archivio Rossì"},
                      {IPTCField::instructions, "Citare l'autrice"},
                      {IPTCField::event, "Festa del mare"},
                      {IPTCField::contactCity, "Genova"},
                      {IPTCField::contactCountry, "Italia"},
                      {IPTCField::personInImage, "Carla Neri; Dario Blu"},
                      {IPTCField::licensorName, "Agenzia Nord"},
                      {IPTCField::licensorURL, "https://agenzia.example"},
                      {IPTCField::copyrightOwner, "Anna Rossì"},
                      {IPTCField::dataMining, "DMI-PROHIBITED"},
                      {IPTCField::modelRelease, "MR-NON"},
                      {IPTCField::propertyRelease, "PR-NON"}},
                     {"porto", "città"});
}

// The ways, in the order they take turns.
enum Way : std::size_t { oneFloor, one, groupFloor, embedded, writer, kWays };
const char* const kWayFolders[kWays] = {"floor", "one", "group-floor", "embedded", "writer"};

struct PhotoSet {
    std::string label;
    int count = 0;
    std::string size;  // of the generated image
    std::array<fs::path, kWays> folders;
    std::array<std::vector<fs::path>, kWays> photos;
    std::array<std::vector<double>, kWays> seconds;  // one sum a round
};

// A real JPEG with Exif Artist and Copyright with room, an IIM block and a packet, as a camera
// and an earlier tool would leave it, copied `count` times into each way's folder.
void make(PhotoSet& set, const fs::path& root) {
    const fs::path base = root / (set.label + ".jpg");
    shell("convert -seed 3 -size " + set.size + " plasma:fractal -attenuate 0.4 +noise Gaussian -quality 90 " +
          quoted(base));
    shell("exiftool -q -overwrite_original -Artist='" + std::string(63, '.') + "' -Copyright='" +
          std::string(127, '.') +
          "' -IPTC:CodedCharacterSet=UTF8 -IPTC:By-line='Old Name' -IPTC:Keywords=mare -XMP-dc:Creator='Old Name'"
          " -XMP-dc:Subject=mare " +
          quoted(base));
    for (std::size_t w = 0; w < kWays; ++w) {
        set.folders[w] = root / (set.label + "-" + kWayFolders[w]);
        fs::create_directories(set.folders[w]);
        for (int i = 0; i < set.count; ++i) {
            const auto photo = set.folders[w] / ("IMG_" + std::to_string(1000 + i) + ".jpg");
            fs::copy_file(base, photo);
            set.photos[w].push_back(photo);
        }
    }
    std::printf("%s: %d photos of %.2f MB\n", set.label.c_str(), set.count, fs::file_size(base) / 1e6);
}

// The seconds `work` takes, once what earlier work left unwritten is on disk.
double seconds(const std::function<void()>& work) {
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

void round(PhotoSet& set, const IPTCPatch& p, CreditJournal& journal) {
    std::array<double, kWays> sums{};
    for (std::size_t from = 0; from < static_cast<std::size_t>(set.count); from += kGroup) {
        const auto to = std::min(from + kGroup, static_cast<std::size_t>(set.count));
        const auto group = [&](Way w) {
            return std::vector<fs::path>(set.photos[w].begin() + static_cast<std::ptrdiff_t>(from),
                                         set.photos[w].begin() + static_cast<std::ptrdiff_t>(to));
        };
        sums[oneFloor] += seconds([&] { floorOne(group(oneFloor), set.folders[oneFloor].string()); });
        const auto ones = group(one);
        sums[one] += seconds([&] {
            for (const auto& photo : ones)
                if (!EmbeddedIPTC::write(p, std::chrono::system_clock::now(), photo, [](const auto&) {}))
                    throw std::runtime_error("not written: " + photo.string());
        });
        sums[groupFloor] += seconds([&] { floorGroup(group(groupFloor), set.folders[groupFloor].string()); });
        const auto together = group(embedded);
        sums[embedded] += seconds([&] {
            for (const auto& outcome :
                 EmbeddedIPTC::writeAll(p, std::chrono::system_clock::now(), together, [](const auto&) {}))
                if (outcome.error || !outcome.written) throw std::runtime_error("not written in the group");
        });
        // The values each plan was made from, read before the clock starts as the planner does.
        std::vector<CreditWriter::BatchItem> items;
        for (const auto& photo : group(writer)) items.push_back({photo, p, CreditPhoto::currentFields(photo)});
        sums[writer] += seconds([&] {
            for (const auto& result : CreditWriter::writeAll(items, &journal, std::chrono::system_clock::now()))
                if (result.error || !result.entry) throw std::runtime_error("not written by the credit writer");
        });
    }
    for (std::size_t w = 0; w < kWays; ++w) set.seconds[w].push_back(sums[w]);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    const std::vector<std::string> only(argv + 1, argv + argc);
    const fs::path root = fs::temp_directory_path() / ("varnelt-bench-group-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    ::setenv("CFFIXED_USER_HOME", (root / "home").c_str(), 1);
    ::setenv("VARNELT_LOCK_DIR", (root / "locks").c_str(), 1);
    std::vector<PhotoSet> sets;
    for (const auto& [label, count, size] : {std::tuple{"0.5MB", 1000, "1100x800"}, {"8MB", 200, "4440x3330"}}) {
        if (!only.empty() && std::find(only.begin(), only.end(), label) == only.end()) continue;
        auto& set = sets.emplace_back();
        set.label = label, set.count = count, set.size = size;
    }
    try {
        for (auto& set : sets) make(set, root);
        const auto journal = CreditJournal::create(root / "registro", std::chrono::system_clock::now());
        for (int r = 0; r < kRounds; ++r)
            for (auto& set : sets) round(set, patch(r), *journal);
        double load[3] = {0, 0, 0};
        (void)::getloadavg(load, 3);
        std::printf("\nphotos per second, median of %d rounds, %zu photos a group; load %.2f %.2f %.2f\n", kRounds,
                    kGroup, load[0], load[1], load[2]);
        std::printf("%-6s %8s %8s %8s %9s %8s %10s %15s %13s\n", "set", "floor", "one", "group", "embedded", "writer",
                    "one/floor", "embedded/group", "writer/group");
        for (const auto& set : sets) {
            std::array<double, kWays> rate{};
            for (std::size_t w = 0; w < kWays; ++w) rate[w] = set.count / median(set.seconds[w]);
            std::printf("%-6s %8.1f %8.1f %8.1f %9.1f %8.1f %10.2f %15.2f %13.2f\n", set.label.c_str(), rate[oneFloor],
                        rate[one], rate[groupFloor], rate[embedded], rate[writer], rate[one] / rate[oneFloor],
                        rate[embedded] / rate[groupFloor], rate[writer] / rate[groupFloor]);
        }
    } catch (const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
