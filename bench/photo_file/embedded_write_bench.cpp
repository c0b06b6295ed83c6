// The durable in-file credit write over folders of JPEGs (1,000 of about 0.5 MB, 200 of about
// 8 MB), beside the floor of any durable rewrite (a plain C function: read the file, write a
// temporary beside it, fsync, rename it over the photo, fsync the folder), the floor of a group
// commit (32 temporaries synced, renamed, one folder fsync) and exiftool writing the same values
// with -overwrite_original (which never syncs); ours one photo at a time and in the batch form
// (32 a batch), each beside its floor. Three rounds, each set written by each in turn; the
// median round of each is printed as photos per second with the ratios and the load average.
// Then the peak memory of one write into a 100 MB TIFF and an 8 MB JPEG, from /usr/bin/time -v
// of bench_write_peak.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "photo_file/embedded_iptc.hpp"
#include "support/bench_shell.hpp"
#include "support/durable_floor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

constexpr int kRounds = 3;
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

struct PhotoSet {
    std::string label;
    int count;
    std::string size;  // of the generated image
    fs::path ours, batch, floor, groupFloor, theirs;
    std::vector<fs::path> photos, batchPhotos, floorPhotos, groupFloorPhotos;
    std::vector<double> oursSeconds, batchSeconds, floorSeconds, groupFloorSeconds, theirsSeconds;
};

// A real JPEG with Exif Artist and Copyright with room, an IIM block and a packet, as a camera
// and an earlier tool would leave it, copied `count` times into three folders.
void make(PhotoSet& set, const fs::path& root) {
    const fs::path base = root / (set.label + ".jpg");
    shell("convert -seed 3 -size " + set.size + " plasma:fractal -attenuate 0.4 +noise Gaussian -quality 90 " +
          quoted(base));
    shell("exiftool -q -overwrite_original -Artist='" + std::string(63, '.') + "' -Copyright='" +
          std::string(127, '.') +
          "' -IPTC:CodedCharacterSet=UTF8 -IPTC:By-line='Old Name' -IPTC:Keywords=mare -XMP-dc:Creator='Old Name'"
          " -XMP-dc:Subject=mare " +
          quoted(base));
    set.ours = root / (set.label + "-ours");
    set.batch = root / (set.label + "-batch");
    set.floor = root / (set.label + "-floor");
    set.groupFloor = root / (set.label + "-group-floor");
    set.theirs = root / (set.label + "-exiftool");
    const auto folders = {set.ours, set.batch, set.floor, set.groupFloor, set.theirs};
    for (const auto& folder : folders) fs::create_directories(folder);
    for (int i = 0; i < set.count; ++i) {
        const auto name = "IMG_" + std::to_string(1000 + i) + ".jpg";
        for (const auto& folder : folders) fs::copy_file(base, folder / name);
        set.photos.push_back(set.ours / name);
        set.batchPhotos.push_back(set.batch / name);
        set.floorPhotos.push_back(set.floor / name);
        set.groupFloorPhotos.push_back(set.groupFloor / name);
    }
    std::printf("%s: %d photos of %.2f MB\n", set.label.c_str(), set.count, fs::file_size(base) / 1e6);
}

double seconds(const std::function<void()>& work) {
    shell("sync");
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void round(PhotoSet& set, const fs::path& root, int r) {
    const IPTCPatch p = patch(r);
    set.oursSeconds.push_back(seconds([&] {
        for (const auto& photo : set.photos)
            if (!EmbeddedIPTC::write(p, std::chrono::system_clock::now(), photo, [](const auto&) {}))
                throw std::runtime_error("not written: " + photo.string());
    }));
    set.batchSeconds.push_back(seconds([&] {
        for (std::size_t from = 0; from < set.batchPhotos.size(); from += kBatch) {
            const std::vector<fs::path> group(
                set.batchPhotos.begin() + static_cast<std::ptrdiff_t>(from),
                set.batchPhotos.begin() + static_cast<std::ptrdiff_t>(std::min(from + kBatch, set.batchPhotos.size())));
            for (const auto& outcome :
                 EmbeddedIPTC::writeAll(p, std::chrono::system_clock::now(), group, [](const auto&) {}))
                if (outcome.error || !outcome.written) throw std::runtime_error("not written in the batch");
        }
    }));
    set.floorSeconds.push_back(seconds([&] {
        const std::string folder = set.floor.string();
        for (const auto& photo : set.floorPhotos) {
            const std::string temporary = photo.string() + ".tmp";
            if (durableRewrite(photo.c_str(), temporary.c_str(), folder.c_str()) != 0)
                throw std::runtime_error("floor failed: " + photo.string());
        }
    }));
    set.groupFloorSeconds.push_back(seconds([&] {
        const std::string folder = set.groupFloor.string();
        for (std::size_t from = 0; from < set.groupFloorPhotos.size(); from += kBatch) {
            const std::size_t to = std::min(from + kBatch, set.groupFloorPhotos.size());
            std::vector<std::string> paths, temporaries;
            for (std::size_t i = from; i < to; ++i) {
                paths.push_back(set.groupFloorPhotos[i].string());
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
    }));
    writeArguments(root / "arguments.txt", r);
    set.theirsSeconds.push_back(seconds([&] {
        shell("exiftool -q -q -m -overwrite_original -@ " + quoted(root / "arguments.txt") + " " + quoted(set.theirs));
    }));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

    const fs::path root = fs::temp_directory_path() / ("varnelt-bench-embedded-" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::vector<PhotoSet> sets(2);
    sets[0].label = "0.5MB", sets[0].count = 1000, sets[0].size = "1100x800";
    sets[1].label = "8MB", sets[1].count = 200, sets[1].size = "4440x3330";
    try {
        for (auto& set : sets) make(set, root);
        for (int r = 0; r < kRounds; ++r)
            for (auto& set : sets) round(set, root, r);
        double load[3] = {0, 0, 0};
        (void)::getloadavg(load, 3);
        std::printf("\nphotos per second, median of %d rounds (batch: %zu photos per batch); load %.2f %.2f %.2f\n",
                    kRounds, kBatch, load[0], load[1], load[2]);
        std::printf("%-6s %8s %8s %8s %8s %8s %10s %12s %10s\n", "set", "ours", "batch", "floor", "group", "exiftool",
                    "ours/floor", "batch/group", "ours/exift");
        for (const auto& set : sets) {
            const double ours = set.count / median(set.oursSeconds), batch = set.count / median(set.batchSeconds),
                         floor = set.count / median(set.floorSeconds),
                         group = set.count / median(set.groupFloorSeconds),
                         theirs = set.count / median(set.theirsSeconds);
            std::printf("%-6s %8.1f %8.1f %8.1f %8.1f %8.1f %10.2f %12.2f %10.2f\n", set.label.c_str(), ours, batch,
                        floor, group, theirs, ours / floor, batch / group, ours / theirs);
        }

        // Peak memory of single writes, by a separate process each.
        const fs::path tool = fs::path(argv[0]).parent_path() / "bench_write_peak";
        const fs::path tiff = root / "big.tif";
        shell("convert -seed 5 -size 5800x5800 plasma:fractal -depth 8 -compress none " + quoted(tiff));
        const fs::path jpeg = sets[1].photos.front();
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
