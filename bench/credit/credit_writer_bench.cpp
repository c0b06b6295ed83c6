// The credit writer with a journal over 1,000 JPEGs (in the file) and 1,000 RAW files (into
// their existing sidecars), beside the in-file write alone and exiftool writing the same values
// into copies of the same JPEGs and sidecars; then reading 1,000 JPEGs for planning
// (CreditPhoto::read) beside `exiftool -fast` reading the same tags. Prints photos per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "credit/credit_photo.hpp"
#include "credit/credit_writer.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "support/bench_shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

constexpr int kPhotos = 1000;

using bench::quoted;
using bench::shell;

// The values written, as our patch and as exiftool's tags for the same XMP (and, inside a JPEG,
// EXIF and IIM) values.
struct Field {
    // One value with every tag that must receive it. The xmp tags go into both argument files, the
    // legacy ones only into the JPEG file; a field with no EXIF or IIM counterpart leaves legacy
    // empty.
    IPTCField field;
    std::string value;
    std::vector<std::string> xmp, legacy;
};

const std::vector<Field>& fields() {
    static const std::vector<Field> all = {
        {IPTCField::creator, "Anna Rossì", {"XMP-dc:Creator"}, {"EXIF:Artist", "IPTC:By-line"}},
        {IPTCField::copyright, "© 2026 Anna Rossì", {"XMP-dc:Rights"}, {"EXIF:Copyright", "IPTC:CopyrightNotice"}},
        {IPTCField::credit, "Studio Rossì", {"XMP-photoshop:Credit"}, {"IPTC:Credit"}},
        {IPTCField::city, "Genova", {"XMP-photoshop:City"}, {"IPTC:City"}},
        {IPTCField::country, "Italia", {"XMP-photoshop:Country"}, {"IPTC:Country-PrimaryLocationName"}},
        {IPTCField::event, "Festa del mare", {"XMP-iptcExt:Event"}, {}},
        {IPTCField::usageTerms, "Solo uso editoriale", {"XMP-xmpRights:UsageTerms"}, {}},
        {IPTCField::email, "anna@example.com", {"XMP-iptcCore:CreatorWorkEmail"}, {}},
    };
    return all;
}

// Built from the same table as exiftool's argument files, so a field added there reaches both
// tools. The keyword is separate and must match the "porto" in writeArguments.
IPTCPatch patch() {
    IPTCValues values;
    for (const auto& f : fields()) values[f.field] = f.value;
    return IPTCPatch(values, {"porto"});
}

// Writes a file for exiftool's -@ option, which takes one argument per line without shell parsing.
// That is why an option and its value stand on separate lines and values with spaces need no
// quotes.
void writeArguments(const fs::path& file, bool legacy) {
    std::ofstream out(file);
    out << "-charset\nUTF8\n";
    // The accented names need UTF-8 in the IIM block too: one option sets how exiftool encodes it,
    // the tag declares it to readers.
    if (legacy) out << "-charset\niptc=UTF8\n-IPTC:CodedCharacterSet=UTF8\n";
    for (const auto& f : fields()) {
        for (const auto& tag : f.xmp) out << "-" << tag << "=" << f.value << "\n";
        if (legacy)
            for (const auto& tag : f.legacy) out << "-" << tag << "=" << f.value << "\n";
    }
    // += adds to the keyword list where = would replace it, so the "mare" already in the sidecars
    // stays.
    out << "-XMP-dc:Subject+=porto\n";
    if (legacy) out << "-IPTC:Keywords+=porto\n";
}

// Owns every file of the run. Each writing case has a folder of its own, because a write changes
// its files and a second case would then start from different ones.
struct Setup {
    fs::path root = fs::temp_directory_path() / ("varnelt-bench-credit-" + std::to_string(::getpid()));
    // Looking up an unknown folder name creates an empty list, so a mistyped name writes nothing
    // and timed reports the wrong count.
    std::map<std::string, std::vector<fs::path>> photos;  // by folder name

    Setup() {
        // The home and lock paths are set before the first call into the credit code, in the
        // SidecarIPTC::apply below.
        fs::create_directories(root / "home");
        ::setenv("CFFIXED_USER_HOME", (root / "home").c_str(), 1);
        ::setenv("VARNELT_LOCK_DIR", (root / "locks").c_str(), 1);
        const auto base = root / "base.jpg";
        // A JPEG of about 400 KB as a camera and an earlier tool would leave it.
        shell("convert -seed 3 -size 1000x700 plasma:fractal -attenuate 0.4 +noise Gaussian -quality 90 " +
              quoted(base));
        shell(
            "exiftool -q -overwrite_original -Model='Canon EOS R5' -DateTimeOriginal='2026:03:07 14:00:00'"
            " -OffsetTimeOriginal=+01:00 -Artist='" +
            std::string(31, '.') + "' -Copyright='" + std::string(63, '.') +
            "' -IPTC:CodedCharacterSet=UTF8 -IPTC:By-line='Old Name' -XMP-dc:Creator='Old Name' " + quoted(base));
        // Made once and copied beside each RAW file, so both tools start from identical sidecars
        // with a title and one keyword.
        const auto sidecar = *SidecarIPTC::apply(IPTCPatch({{IPTCField::title, "Molo"}}, {"mare"}),
                                                 std::chrono::system_clock::now(), std::nullopt);
        for (const char* folder : {"writer", "embedded", "exiftool", "read"}) {
            fs::create_directories(root / folder);
            for (int i = 0; i < kPhotos; ++i) {
                const auto name = "IMG_" + std::to_string(1000 + i) + ".jpg";
                fs::copy_file(base, root / folder / name);
                photos[folder].push_back(root / folder / name);
            }
        }
        for (const char* folder : {"raw-writer", "raw-exiftool"}) {
            fs::create_directories(root / folder);
            for (int i = 0; i < kPhotos; ++i) {
                const auto stem = "IMG_" + std::to_string(1000 + i);
                // Each stream is a temporary that closes at the end of its statement, so the file
                // is complete before the next step. The RAW file holds only this short text; the
                // work goes into the sidecar.
                std::ofstream(root / folder / (stem + ".CR3")) << "raw bytes";
                std::ofstream(root / folder / (stem + ".xmp"), std::ios::binary) << sidecar;
                // The list names the RAW file, not the sidecar, because the credit writer is given
                // the photo. exiftool gets the folder and picks the .xmp files by extension.
                photos[folder].push_back(root / folder / (stem + ".CR3"));
            }
        }
        writeArguments(root / "jpeg-arguments.txt", true);
        writeArguments(root / "xmp-arguments.txt", false);
    }
    ~Setup() {
        std::error_code ec;
        // The error_code form reports a failed removal without throwing, which a destructor must
        // not do.
        fs::remove_all(root, ec);
    }
};

// Points at the Setup in main. The registered cases read it when they run, so it must be set
// before the benchmarks start.
Setup* setup = nullptr;
// Filled by timed, printed by main. A case left out by a filter never gets an entry and so is not
// printed.
std::map<std::string, double> seconds;

// Times one pass of `work` over the folder and records photos per second under `name`.
void timed(benchmark::State& state, const std::string& name, const std::function<int()>& work) {
    // Cases are registered with one iteration, so this runs once. Another pass would meet files
    // that the first had already changed.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int done = work();
        seconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // UseManualTime makes the library take its time from this call, not from its own clock.
        state.SetIterationTime(seconds[name]);
        if (done != kPhotos) state.SkipWithError("not every photo was done");
    }
    // A pass of 2.5 seconds gives 1000 / 2.5 = 400 photos per second.
    state.counters["photos_per_second"] = kPhotos / seconds[name];
}

// Creating the journal and reading each photo's current fields happen inside the timed work, so
// both count towards the result. A write that returns no value is not counted, and timed then
// reports the shortfall.
int writeWithJournal(const std::string& folder) {
    const auto journal = CreditJournal::create(setup->root / "registro", std::chrono::system_clock::now());
    const auto p = patch();
    int written = 0;
    for (const auto& photo : setup->photos[folder])
        written += CreditWriter::write(p, photo, journal.get(), std::chrono::system_clock::now(),
                                       CreditPhoto::currentFields(photo))
                       .has_value();
    return written;
}

// One process handles the whole folder, so exiftool's start-up is paid once and not per photo.
// -ext keeps it to one kind of file, which leaves the .CR3 files alone in the sidecar case.
void exiftool(const std::string& arguments, const fs::path& folder, const std::string& extension) {
    shell("exiftool -q -q -m -overwrite_original -ext " + extension + " -@ " + quoted(setup->root / arguments) + " " +
          quoted(folder));
}

void registerAll() {
    const auto add = [](const std::string& name, std::function<int()> work) {
        // Name and work are captured by copy because the benchmark runs after registerAll has
        // returned.
        benchmark::RegisterBenchmark(name.c_str(), [name, work](benchmark::State& state) { timed(state, name, work); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    };
    add("CreditWriter.write+journal/1000 JPEGs", [] { return writeWithJournal("writer"); });
    // No journal and no reading of current fields here, so the gap to the case above is the cost
    // of those and of the writer's own steps.
    add("EmbeddedIPTC.write/1000 JPEGs", [] {
        const auto p = patch();
        int written = 0;
        for (const auto& photo : setup->photos["embedded"])
            written += EmbeddedIPTC::write(p, std::chrono::system_clock::now(), photo, [](const auto&) {}).has_value();
        return written;
    });
    add("exiftool -overwrite_original/1000 JPEGs", [] {
        exiftool("jpeg-arguments.txt", setup->root / "exiftool", "jpg");
        // exiftool's files are not counted; kPhotos is returned so that the same timing function
        // serves both tools.
        return kPhotos;
    });
    add("CreditWriter.write+journal/1000 RAW sidecars", [] { return writeWithJournal("raw-writer"); });
    add("exiftool -overwrite_original/1000 sidecars", [] {
        exiftool("xmp-arguments.txt", setup->root / "raw-exiftool", "xmp");
        return kPhotos;
    });
    // Counts the photos whose date was found. The base JPEG carries DateTimeOriginal, so a full
    // count shows that the metadata was really read.
    add("CreditPhoto.read/1000 JPEGs", [] {
        int read = 0;
        for (const auto& photo : setup->photos["read"]) read += CreditPhoto::read(photo).photo.date.has_value() ? 1 : 0;
        return read;
    });
    add("exiftool -fast/1000 JPEGs", [] {
        // The JSON goes to /dev/null: formatting it is part of the time, storing it is not.
        shell(
            "exiftool -fast -q -q -j -EXIF:DateTimeOriginal -EXIF:OffsetTimeOriginal -EXIF:Model "
            "-EXIF:SerialNumber -EXIF:Artist -EXIF:Copyright -IPTC:By-line -IPTC:CopyrightNotice -XMP:all " +
            quoted(setup->root / "read") + " > /dev/null");
        return kPhotos;
    });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Built after Initialize has taken its own flags, and destroyed when main returns, after the
    // last use of the pointer below.
    Setup folder;
    setup = &folder;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The map is ordered by name, so lines print alphabetically and not in the order the cases
    // ran.
    for (const auto& [name, time] : seconds) std::printf("%-45s %8.1f photos/s\n", name.c_str(), kPhotos / time);
    return 0;
}
