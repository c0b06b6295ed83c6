// The group write of the credit writer (CreditWriter::writeAll, with its journal and the values
// the plan was made from, as the application's apply calls it) over folders of JPEGs (1,000 of
// about 0.5 MB, 200 of about 8 MB), beside the in-file group write alone (EmbeddedIPTC::writeAll)
// and the floor of a group commit of the same files (each copied to a synced temporary, renamed
// over it, one folder fsync; bench/support/durable_floor.hpp), all 32 photos a group. Three
// rounds, each set written by each in turn; the median round of each is printed as photos per
// second with the ratios to the floor and the load average. Arguments after the benchmark
// library's: a set label ("0.5MB" or "8MB") runs that set alone, "writer" or "embedded" or
// "floor" that way alone (for profiling one of them).
#include <benchmark/benchmark.h>

#include <algorithm>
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

struct PhotoSet {
    std::string label;
    int count = 0;
    std::string size;  // of the generated image
    fs::path writer, embedded, floor;
    std::vector<fs::path> writerPhotos, embeddedPhotos, floorPhotos;
    std::vector<double> writerSeconds, embeddedSeconds, floorSeconds;
};

// A real JPEG with Exif Artist and Copyright with room, an IIM block and a packet, as a camera
// and an earlier tool would leave it, copied `count` times into each folder.
void make(PhotoSet& set, const fs::path& root) {
    const fs::path base = root / (set.label + ".jpg");
    shell("convert -seed 3 -size " + set.size + " plasma:fractal -attenuate 0.4 +noise Gaussian -quality 90 " +
          quoted(base));
    shell("exiftool -q -overwrite_original -Artist='" + std::string(63, '.') + "' -Copyright='" +
          std::string(127, '.') +
          "' -IPTC:CodedCharacterSet=UTF8 -IPTC:By-line='Old Name' -IPTC:Keywords=mare -XMP-dc:Creator='Old Name'"
          " -XMP-dc:Subject=mare " +
          quoted(base));
    set.writer = root / (set.label + "-writer");
    set.embedded = root / (set.label + "-embedded");
    set.floor = root / (set.label + "-group-floor");
    for (const auto& folder : {set.writer, set.embedded, set.floor}) fs::create_directories(folder);
    for (int i = 0; i < set.count; ++i) {
        const auto name = "IMG_" + std::to_string(1000 + i) + ".jpg";
        for (const auto& folder : {set.writer, set.embedded, set.floor}) fs::copy_file(base, folder / name);
        set.writerPhotos.push_back(set.writer / name);
        set.embeddedPhotos.push_back(set.embedded / name);
        set.floorPhotos.push_back(set.floor / name);
    }
    std::printf("%s: %d photos of %.2f MB\n", set.label.c_str(), set.count, fs::file_size(base) / 1e6);
}

double seconds(const std::function<void()>& work) {
    shell("sync");
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each group of `photos` in turn.
void inGroups(const std::vector<fs::path>& photos, const std::function<void(const std::vector<fs::path>&)>& work) {
    for (std::size_t from = 0; from < photos.size(); from += kGroup) {
        const auto to = std::min(from + kGroup, photos.size());
        work({photos.begin() + static_cast<std::ptrdiff_t>(from), photos.begin() + static_cast<std::ptrdiff_t>(to)});
    }
}

void writerRound(PhotoSet& set, const IPTCPatch& p, CreditJournal& journal) {
    // The values each plan was made from, read before the clock starts as the planner does.
    std::vector<CreditWriter::BatchItem> items;
    for (const auto& photo : set.writerPhotos) items.push_back({photo, p, CreditPhoto::currentFields(photo)});
    set.writerSeconds.push_back(seconds([&] {
        for (std::size_t from = 0; from < items.size(); from += kGroup) {
            const std::vector<CreditWriter::BatchItem> group(
                items.begin() + static_cast<std::ptrdiff_t>(from),
                items.begin() + static_cast<std::ptrdiff_t>(std::min(from + kGroup, items.size())));
            for (const auto& result : CreditWriter::writeAll(group, &journal, std::chrono::system_clock::now()))
                if (result.error || !result.entry) throw std::runtime_error("not written by the credit writer");
        }
    }));
}

void embeddedRound(PhotoSet& set, const IPTCPatch& p) {
    set.embeddedSeconds.push_back(seconds([&] {
        inGroups(set.embeddedPhotos, [&](const std::vector<fs::path>& group) {
            for (const auto& outcome :
                 EmbeddedIPTC::writeAll(p, std::chrono::system_clock::now(), group, [](const auto&) {}))
                if (outcome.error || !outcome.written) throw std::runtime_error("not written in the group");
        });
    }));
}

void floorRound(PhotoSet& set) {
    set.floorSeconds.push_back(seconds([&] {
        const std::string folder = set.floor.string();
        inGroups(set.floorPhotos, [&](const std::vector<fs::path>& group) {
            std::vector<std::string> paths, temporaries;
            for (const auto& photo : group) {
                paths.push_back(photo.string());
                temporaries.push_back(paths.back() + ".tmp");
            }
            std::vector<const char*> p, t;
            for (std::size_t i = 0; i < paths.size(); ++i) {
                p.push_back(paths[i].c_str());
                t.push_back(temporaries[i].c_str());
            }
            if (bench::durableRewriteGroup(p.data(), t.data(), p.size(), folder.c_str()) != 0)
                throw std::runtime_error("group floor failed");
        });
    }));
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
    std::vector<std::string> only(argv + 1, argv + argc);
    const auto wanted = [&](const std::string& what, std::initializer_list<const char*> kinds) {
        bool named = false;
        for (const char* kind : kinds)
            for (const auto& o : only) named = named || o == kind;
        if (!named) return true;
        return std::find(only.begin(), only.end(), what) != only.end();
    };

    const fs::path root = fs::temp_directory_path() / ("varnelt-bench-group-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    ::setenv("CFFIXED_USER_HOME", (root / "home").c_str(), 1);
    ::setenv("VARNELT_LOCK_DIR", (root / "locks").c_str(), 1);
    std::vector<PhotoSet> sets;
    for (const auto& [label, count, size] : {std::tuple{"0.5MB", 1000, "1100x800"}, {"8MB", 200, "4440x3330"}})
        if (wanted(label, {"0.5MB", "8MB"})) {
            auto& set = sets.emplace_back();
            set.label = label, set.count = count, set.size = size;
        }
    try {
        for (auto& set : sets) make(set, root);
        const auto journal = CreditJournal::create(root / "registro", std::chrono::system_clock::now());
        for (int r = 0; r < kRounds; ++r) {
            const IPTCPatch p = patch(r);
            for (auto& set : sets) {
                if (wanted("floor", {"writer", "embedded", "floor"})) floorRound(set);
                if (wanted("embedded", {"writer", "embedded", "floor"})) embeddedRound(set, p);
                if (wanted("writer", {"writer", "embedded", "floor"})) writerRound(set, p, *journal);
            }
        }
        double load[3] = {0, 0, 0};
        (void)::getloadavg(load, 3);
        std::printf("\nphotos per second, median of %d rounds, %zu photos a group; load %.2f %.2f %.2f\n", kRounds,
                    kGroup, load[0], load[1], load[2]);
        std::printf("%-6s %8s %9s %8s %15s %13s\n", "set", "floor", "embedded", "writer", "embedded/floor",
                    "writer/floor");
        for (const auto& set : sets) {
            const auto rate = [&](const std::vector<double>& s) { return s.empty() ? 0 : set.count / median(s); };
            const double floor = rate(set.floorSeconds), embedded = rate(set.embeddedSeconds),
                         writer = rate(set.writerSeconds);
            std::printf("%-6s %8.1f %9.1f %8.1f %15.2f %13.2f\n", set.label.c_str(), floor, embedded, writer,
                        floor > 0 ? embedded / floor : 0, floor > 0 ? writer / floor : 0);
        }
    } catch (const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
