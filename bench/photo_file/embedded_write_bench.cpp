// The durable in-file credit write over folders of JPEGs (192 of about 0.46 MB, 32 of about
// 8 MB), beside the floor of any durable rewrite (a plain C function: read the file, write a
// temporary beside it, fsync, rename it over the photo, fsync the folder), the floor of a group
// commit (32 temporaries synced, renamed, one folder fsync) and exiftool writing the same values
// with -overwrite_original (which never syncs); ours one photo at a time and in the batch form
// (32 a batch), each beside its floor. Interleaved rounds (15 unless "rounds=N" is given): each
// round starts every way on fresh copies of the same photo and runs the ways in an order that
// turns with the round, so that the disk's drift and a shared machine's load fall on all alike;
// printed are photos per second and each ratio taken round by round, as the median and the range
// over the rounds, with the load average. A set label ("0.5MB" or "8MB") runs that set alone.
// Then the peak memory of one write into a 100 MB TIFF and an 8 MB JPEG, from /usr/bin/time -v
// of bench_write_peak.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "photo_file/embedded_iptc.hpp"
#include "support/bench_shell.hpp"
#include "support/durable_floor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

constexpr std::size_t kBatch = 32;  // photos per batch, as the sidecar queue groups its syncs

using bench::durableRewrite;
using bench::durableRewriteGroup;
using bench::quoted;
using bench::shell;

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

std::string caption() {
    std::string text = "Barche al porto di Genova, città di mare 🌅.";
    while (text.size() < 600) text += " Le reti asciugano al sole e i gabbiani gridano sopra la darsena.";
    return text;
}

// The 28 fields, as our patch and as exiftool arguments for the same XMP, EXIF and IIM values.
struct Field {
    IPTCField field;
    std::string value;
    std::vector<std::string> tags;  // exiftool tags that get the value
};

std::vector<Field> fields(int round) {
    const std::string city = "Genova " + std::to_string(round);  // every round changes the photos
    return {
        {IPTCField::creator, "Anna Rossì; Bruno Verdi", {"EXIF:Artist", "IPTC:By-line"}},
        {IPTCField::copyright, "© 2024 Anna Rossì", {"XMP-dc:Rights", "EXIF:Copyright", "IPTC:CopyrightNotice"}},
        {IPTCField::credit, "Studio Rossì", {"XMP-photoshop:Credit", "IPTC:Credit"}},
        {IPTCField::email, "anna@example.com", {"XMP-iptcCore:CreatorWorkEmail"}},
        {IPTCField::phone, "+39 010 555 0100", {"XMP-iptcCore:CreatorWorkTelephone"}},
        {IPTCField::website, "https://anna.example", {"XMP-iptcCore:CreatorWorkURL"}},
        {IPTCField::title, "Tramonto sul porto", {"XMP-dc:Title", "IPTC:ObjectName"}},
        {IPTCField::caption, caption(), {"XMP-dc:Description", "IPTC:Caption-Abstract"}},
        {IPTCField::sublocation, "Porto Antico", {"XMP-iptcCore:Location", "IPTC:Sub-location"}},
        {IPTCField::city, city, {"XMP-photoshop:City", "IPTC:City"}},
        {IPTCField::region, "Liguria", {"XMP-photoshop:State", "IPTC:Province-State"}},
        {IPTCField::country, "Italia", {"XMP-photoshop:Country", "IPTC:Country-PrimaryLocationName"}},
        {IPTCField::authorPosition, "Fotografa", {"XMP-photoshop:AuthorsPosition", "IPTC:By-lineTitle"}},
        {IPTCField::copyrightStatus, "True", {"XMP-xmpRights:Marked"}},
        {IPTCField::usageTerms, "Solo uso editoriale", {"XMP-xmpRights:UsageTerms"}},
        {IPTCField::webStatement, "https://anna.example/licenza", {"XMP-xmpRights:WebStatement"}},
        {IPTCField::source, "Archivio Rossì", {"XMP-photoshop:Source", "IPTC:Source"}},
        {IPTCField::instructions, "Citare l'autrice", {"XMP-photoshop:Instructions", "IPTC:SpecialInstructions"}},
        {IPTCField::event, "Festa del mare", {"XMP-iptcExt:Event"}},
        {IPTCField::contactCity, "Genova", {"XMP-iptcCore:CreatorCity"}},
        {IPTCField::contactCountry, "Italia", {"XMP-iptcCore:CreatorCountry"}},
        {IPTCField::personInImage, "Carla Neri; Dario Blu", {}},
        {IPTCField::licensorName, "Agenzia Nord", {"XMP-plus:LicensorName"}},
        {IPTCField::licensorURL, "https://agenzia.example", {"XMP-plus:LicensorURL"}},
        {IPTCField::copyrightOwner, "Anna Rossì", {"XMP-plus:CopyrightOwnerName"}},
        {IPTCField::dataMining, "DMI-PROHIBITED", {"XMP-plus:DataMining"}},
        {IPTCField::modelRelease, "MR-NON", {"XMP-plus:ModelReleaseStatus#"}},
        {IPTCField::propertyRelease, "PR-NON", {"XMP-plus:PropertyReleaseStatus#"}},
    };
}

IPTCPatch patch(int round) {
    IPTCValues values;
    for (const auto& f : fields(round)) values[f.field] = f.value;
    return IPTCPatch(values, {"porto", "città"});
}

void writeArguments(const fs::path& file, int round) {
    std::ofstream out(file);
    out << "-charset\nUTF8\n-charset\niptc=UTF8\n-IPTC:CodedCharacterSet=UTF8\n";
    for (const auto& f : fields(round))
        for (const auto& tag : f.tags) out << "-" << tag << "=" << f.value << "\n";
    // The two lists, one item each.
    out << "-XMP-dc:Creator=Anna Rossì\n-XMP-dc:Creator=Bruno Verdi\n";
    out << "-XMP-iptcExt:PersonInImage=Carla Neri\n-XMP-iptcExt:PersonInImage=Dario Blu\n";
    for (const char* k : {"porto", "città"}) out << "-XMP-dc:Subject+=" << k << "\n-IPTC:Keywords+=" << k << "\n";
}

// The ways, each with the folder of its copies.
enum Way : std::size_t { ours, batch, floorOne, floorGroup, theirs, kWays };
const char* const kWayNames[kWays] = {"ours", "batch", "floor", "group-floor", "exiftool"};

// The ratios quoted: a way's rate over another's.
struct Ratio {
    const char* name;
    Way way, over;
};
constexpr Ratio kRatios[] = {{"ours/floor", ours, floorOne},
                             {"batch/group", batch, floorGroup},
                             {"ours/exiftool", ours, theirs}};

struct PhotoSet {
    std::string label;
    int count;
    std::string size;  // of the generated image
    fs::path base;
    std::array<fs::path, kWays> folders;
    std::array<std::vector<fs::path>, kWays> photos;
    std::array<std::vector<double>, kWays> seconds;  // one a round
};

// A real JPEG with Exif Artist and Copyright with room, an IIM block and a packet, as a camera
// and an earlier tool would leave it; each round copies it `count` times into every way's folder.
void make(PhotoSet& set, const fs::path& root) {
    set.base = root / (set.label + ".jpg");
    shell("convert -seed 3 -size " + set.size + " plasma:fractal -attenuate 0.4 +noise Gaussian -quality 90 " +
          quoted(set.base));
    shell("exiftool -q -overwrite_original -Artist='" + std::string(63, '.') + "' -Copyright='" +
          std::string(127, '.') +
          "' -IPTC:CodedCharacterSet=UTF8 -IPTC:By-line='Old Name' -IPTC:Keywords=mare -XMP-dc:Creator='Old Name'"
          " -XMP-dc:Subject=mare " +
          quoted(set.base));
    for (std::size_t w = 0; w < kWays; ++w) {
        set.folders[w] = root / (set.label + "-" + kWayNames[w]);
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

double seconds(const std::function<void()>& work) {
    shell("sync");
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The groups of kBatch photos of a way's folder, in order.
std::vector<std::vector<fs::path>> groupsOf(const std::vector<fs::path>& photos) {
    std::vector<std::vector<fs::path>> groups;
    for (std::size_t from = 0; from < photos.size(); from += kBatch)
        groups.emplace_back(photos.begin() + static_cast<std::ptrdiff_t>(from),
                            photos.begin() + static_cast<std::ptrdiff_t>(std::min(from + kBatch, photos.size())));
    return groups;
}

void run(Way w, const PhotoSet& set, const IPTCPatch& p, const fs::path& arguments) {
    const std::string folder = set.folders[w].string();
    switch (w) {
    case ours:
        for (const auto& photo : set.photos[w])
            if (!EmbeddedIPTC::write(p, std::chrono::system_clock::now(), photo, [](const auto&) {}))
                throw std::runtime_error("not written: " + photo.string());
        return;
    case batch:
        for (const auto& group : groupsOf(set.photos[w]))
            for (const auto& outcome :
                 EmbeddedIPTC::writeAll(p, std::chrono::system_clock::now(), group, [](const auto&) {}))
                if (outcome.error || !outcome.written) throw std::runtime_error("not written in the batch");
        return;
    case floorOne:
        for (const auto& photo : set.photos[w]) {
            const std::string temporary = photo.string() + ".tmp";
            if (durableRewrite(photo.c_str(), temporary.c_str(), folder.c_str()) != 0)
                throw std::runtime_error("floor failed: " + photo.string());
        }
        return;
    case floorGroup:
        for (const auto& group : groupsOf(set.photos[w])) {
            std::vector<std::string> paths, temporaries;
            for (const auto& photo : group) {
                paths.push_back(photo.string());
                temporaries.push_back(paths.back() + ".tmp");
            }
            std::vector<const char*> names, temporaryNames;
            for (std::size_t i = 0; i < paths.size(); ++i) {
                names.push_back(paths[i].c_str());
                temporaryNames.push_back(temporaries[i].c_str());
            }
            if (durableRewriteGroup(names.data(), temporaryNames.data(), names.size(), folder.c_str()) != 0)
                throw std::runtime_error("group floor failed");
        }
        return;
    case theirs:
        shell("exiftool -q -q -m -overwrite_original -@ " + quoted(arguments) + " " + quoted(set.folders[w]));
        return;
    case kWays: return;
    }
}

void round(PhotoSet& set, const fs::path& root, int r) {
    freshCopies(set);
    const IPTCPatch p = patch(r);
    const fs::path arguments = root / "arguments.txt";
    writeArguments(arguments, r);
    for (std::size_t k = 0; k < kWays; ++k) {
        const auto w = static_cast<Way>((static_cast<std::size_t>(r) + k) % kWays);
        set.seconds[w].push_back(seconds([&] { run(w, set, p, arguments); }));
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(const PhotoSet& set) {
    const std::size_t rounds = set.seconds[0].size();
    std::printf("\n%s, %zu rounds: photos per second, median [lowest-highest round]\n", set.label.c_str(), rounds);
    for (std::size_t w = 0; w < kWays; ++w) {
        std::vector<double> rates;
        for (double s : set.seconds[w]) rates.push_back(set.count / s);
        std::printf("  %-12s %8.1f [%.1f-%.1f]\n", kWayNames[w], median(rates),
                    *std::min_element(rates.begin(), rates.end()), *std::max_element(rates.begin(), rates.end()));
    }
    std::printf("%s: ratios taken in each round, median [lowest-highest]\n", set.label.c_str());
    for (const auto& ratio : kRatios) {
        std::vector<double> each;
        for (std::size_t r = 0; r < rounds; ++r) each.push_back(set.seconds[ratio.over][r] / set.seconds[ratio.way][r]);
        std::printf("  %-14s %5.2f [%.2f-%.2f]\n", ratio.name, median(each),
                    *std::min_element(each.begin(), each.end()), *std::max_element(each.begin(), each.end()));
    }
}

// The peak resident memory of one run of bench_write_peak with these arguments, in bytes, from
// /usr/bin/time -v.
double peakOf(const fs::path& tool, const std::string& arguments) {
    const std::string report = output("/usr/bin/time -v " + quoted(tool) + " " + arguments + " 2>&1");
    const std::string key = "Maximum resident set size (kbytes): ";
    const auto at = report.find(key);
    if (at == std::string::npos) return -1;
    return std::stod(report.substr(at + key.size())) * 1024;
}

void BM_Nothing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("durable write, see the figures printed", BM_Nothing)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<std::string> only;
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("rounds=", 0) == 0) rounds = std::max(1, std::atoi(argument.c_str() + 7));
        else only.push_back(argument);
    }
    const fs::path root = fs::temp_directory_path() / ("varnelt-bench-embedded-" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::vector<PhotoSet> sets;
    for (const auto& [label, count, size] : {std::tuple{"0.5MB", 192, "1100x800"}, {"8MB", 32, "4440x3330"}}) {
        if (!only.empty() && std::find(only.begin(), only.end(), label) == only.end()) continue;
        auto& set = sets.emplace_back();
        set.label = label, set.count = count, set.size = size;
    }
    try {
        for (auto& set : sets) make(set, root);
        for (int r = 0; r < rounds; ++r)
            for (auto& set : sets) round(set, root, r);
        double load[3] = {0, 0, 0};
        (void)::getloadavg(load, 3);
        std::printf("\nbatch: %zu photos per batch; load %.2f %.2f %.2f\n", kBatch, load[0], load[1], load[2]);
        for (const auto& set : sets) report(set);

        // Peak memory of single writes, by a separate process each.
        const fs::path tool = fs::path(argv[0]).parent_path() / "bench_write_peak";
        const fs::path tiff = root / "big.tif";
        shell("convert -seed 5 -size 5800x5800 plasma:fractal -depth 8 -compress none " + quoted(tiff));
        const fs::path jpeg = root / "peak.jpg";
        fs::copy_file(sets.back().base, jpeg);
        std::printf("\npeak memory of one write (/usr/bin/time -v, maximum resident set size):\n");
        for (const auto& photo : {tiff, jpeg}) {
            const double size = static_cast<double>(fs::file_size(photo));
            const double peak = peakOf(tool, quoted(photo));
            std::printf("%-10s %8.1f MB file, %8.1f MB peak, %.2f x the file\n", photo.extension().c_str(), size / 1e6,
                        peak / 1e6, peak / size);
        }
        // The undo of a TIFF write: nobody touched the file since (the recorded bytes go back), or
        // another program changed it (the old values go back).
        std::printf("\npeak memory of one undo of a write into the TIFF:\n");
        for (const bool changedSince : {false, true}) {
            const fs::path record = root / "record.json";
            (void)peakOf(tool, quoted(tiff) + " " + quoted(record));
            if (changedSince) shell("exiftool -q -overwrite_original -XMP-xmp:Rating=3 " + quoted(tiff));
            const double size = static_cast<double>(fs::file_size(tiff));
            const double peak = peakOf(tool, "--undo " + quoted(tiff) + " " + quoted(record));
            std::printf("%-14s %8.1f MB file, %8.1f MB peak, %.2f x the file\n",
                        changedSince ? "changed since" : "untouched", size / 1e6, peak / 1e6, peak / size);
        }
    } catch (const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
