// Reading the credit fields of a folder, as planning does for every photo: 2,000 JPEGs of about
// 0.5 MB and 2,000 of about 2.3 MB holding all 28 fields and keywords, 1,000 TIFFs, and a sweep
// of larger JPEGs (250 of about 8 MB, 60 of about 33 MB). With VARNELT_BENCH_PHOTOS naming a
// folder of real camera files, those too (counted read whatever fields they hold). Beside
// each: libexiv2 reading the same XMP values in-process, and `exiftool -fast` over the folder.
// Every figure is the median of 3 passes over a warm cache; the load average is printed beside it,
// and so is the CPU time each reader spent (exiftool's as a child's), which a busy machine skews
// far less than the wall clock.
#include <benchmark/benchmark.h>

#include <algorithm>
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

#include <exiv2/exiv2.hpp>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "photo_file/embedded_iptc.hpp"
#include "support/bench_shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

using bench::quoted;
using bench::shell;

// All 28 credit fields and two keywords, as exiftool writes them into XMP (but the data-mining
// field, which this exiftool does not know: our own writer adds it); the same credit in the
// EXIF and IIM a camera and an earlier tool leave.
const char* const kArguments[] = {
    "-XMP-dc:Creator=Anna Rossì",
    "-XMP-dc:Rights=© 2026 Anna Rossì",
    "-XMP-photoshop:Credit=Studio Rossì",
    "-XMP-iptcCore:CreatorWorkEmail=anna@example.com",
    "-XMP-iptcCore:CreatorWorkTelephone=+39 010 123456",
    "-XMP-iptcCore:CreatorWorkURL=https://anna.example.com",
    "-XMP-dc:Title=Molo al tramonto",
    "-XMP-dc:Description=Il molo vecchio di Genova al tramonto, con le barche rientrate",
    "-XMP-iptcCore:Location=Molo Vecchio",
    "-XMP-photoshop:City=Genova",
    "-XMP-photoshop:State=Liguria",
    "-XMP-photoshop:Country=Italia",
    "-XMP-photoshop:AuthorsPosition=Fotografa",
    "-XMP-xmpRights:Marked=True",
    "-XMP-xmpRights:UsageTerms=Solo uso editoriale; nessuna rivendita",
    "-XMP-xmpRights:WebStatement=https://anna.example.com/licenza",
    "-XMP-photoshop:Source=Archivio Rossì",
    "-XMP-photoshop:Instructions=Citare l'autrice",
    "-XMP-iptcExt:Event=Festa del mare",
    "-XMP-iptcCore:CreatorCity=Genova",
    "-XMP-iptcCore:CreatorCountry=Italia",
    "-XMP-iptcExt:PersonInImage=Marco Bianchi",
    "-XMP-plus:LicensorName=Agenzia Mare",
    "-XMP-plus:LicensorURL=https://agenzia.example.com",
    "-XMP-plus:CopyrightOwnerName=Anna Rossì",
    "-XMP-plus:ModelReleaseStatus=Not Applicable",
    "-XMP-plus:PropertyReleaseStatus=Not Applicable",
    "-XMP-dc:Subject=porto",
    "-XMP-dc:Subject=mare",
    "-EXIF:Artist=Anna Rossì",
    "-EXIF:Copyright=© 2026 Anna Rossì",
    "-IPTC:By-line=Anna Rossì",
    "-IPTC:CopyrightNotice=© 2026 Anna Rossì",
};

// The same values as libexiv2 names them.
const char* const kExiv2Keys[] = {
    "Xmp.dc.creator",
    "Xmp.dc.rights",
    "Xmp.photoshop.Credit",
    "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiEmailWork",
    "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiTelWork",
    "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiUrlWork",
    "Xmp.dc.title",
    "Xmp.dc.description",
    "Xmp.iptc.Location",
    "Xmp.photoshop.City",
    "Xmp.photoshop.State",
    "Xmp.photoshop.Country",
    "Xmp.photoshop.AuthorsPosition",
    "Xmp.xmpRights.Marked",
    "Xmp.xmpRights.UsageTerms",
    "Xmp.xmpRights.WebStatement",
    "Xmp.photoshop.Source",
    "Xmp.photoshop.Instructions",
    "Xmp.iptcExt.Event",
    "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCity",
    "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCtry",
    "Xmp.iptcExt.PersonInImage",
    "Xmp.plus.Licensor[1]/plus:LicensorName",
    "Xmp.plus.Licensor[1]/plus:LicensorURL",
    "Xmp.plus.CopyrightOwner[1]/plus:CopyrightOwnerName",
    "Xmp.plus.DataMining",
    "Xmp.plus.ModelReleaseStatus",
    "Xmp.plus.PropertyReleaseStatus",
    "Xmp.dc.subject",
};

// One group of photos timed together. They all lie directly in one folder, which exiftool() relies
// on when it takes the parent of the first photo as the folder to read.
struct Set {
    std::string name;
    std::vector<fs::path> photos;
    bool real = false;  // camera files: any fields count
};

// Makes the photo sets on disk and removes them again when it goes out of scope. The process id in
// the folder's name keeps two runs at once apart.
struct Setup {
    fs::path root = fs::temp_directory_path() / ("varnelt-bench-read-" + std::to_string(::getpid()));
    std::vector<Set> sets;

    Setup() {
        fs::create_directories(root);
        {
            // The block closes the stream before the first make, so that exiftool finds the
            // argument file complete.
            std::ofstream out(root / "arguments.txt");
            // exiftool takes one argument a line from this file. The charset lines come with the
            // values because those hold accented letters in UTF-8.
            out << "-charset\nUTF8\n-charset\niptc=UTF8\n-IPTC:CodedCharacterSet=UTF8\n";
            for (const char* a : kArguments) out << a << "\n";
        }
        // Noise keeps the JPEGs near the sizes a camera gives at these dimensions.
        make("jpeg-0.5MB", "jpg", 2000,
             "-size 1050x700 plasma:fractal -seed 3 -attenuate 0.4 +noise Gaussian -quality 90");
        make("jpeg-2.3MB", "jpg", 2000,
             "-size 2300x1530 plasma:fractal -seed 5 -attenuate 0.4 +noise Gaussian -quality 90");
        make("tiff", "tif", 1000, "-size 640x480 plasma:fractal -seed 7 -compress none");
        // The sweep: the read takes only a photo's head, whatever the size.
        make("jpeg-8MB", "jpg", 250,
             "-size 4000x2660 plasma:fractal -seed 9 -attenuate 0.4 +noise Gaussian -quality 93");
        make("jpeg-33MB", "jpg", 60,
             "-size 5200x3460 plasma:fractal -seed 11 -attenuate 0.4 +noise Gaussian -quality 100");
        if (const char* folder = std::getenv("VARNELT_BENCH_PHOTOS")) real(folder);
    }
    ~Setup() {
        // With an error code a failed removal is passed over; an exception leaving a destructor
        // would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Generates and tags a single base photo, checks it, then copies it count times. The copies
    // are identical, so the one check holds for the whole set.
    void make(const std::string& name, const std::string& extension, int count, const std::string& image) {
        // The base stays outside the set's folder, or exiftool would read one photo more than the
        // set counts. The JPEG sets share this path in turn: each has made its copies before the
        // next one replaces the base.
        const auto base = root / ("base." + extension);
        shell("convert " + image + " " + quoted(base));
        shell("exiftool -q -overwrite_original -@ " + quoted(root / "arguments.txt") + " " + quoted(base));
        (void)EmbeddedIPTC::write(
            IPTCPatch({{IPTCField::dataMining, "http://ns.useplus.org/ldf/vocab/DMI-PROHIBITED"}}),
            std::chrono::system_clock::now(), base, [](const auto&) {});
        // The result of the write above is dropped because this read would show its failure: the
        // arguments give 27 fields, and the data-mining field makes 28.
        const auto read = EmbeddedIPTC::read(base);
        if (read.fields.values.size() != 28 || read.fields.keywords.size() != 2)
            throw std::runtime_error(name + ": the fixture does not hold all 28 fields and 2 keywords");
        // The size is cut to whole thousands of bytes, so 512,900 bytes reads "(512 KB)". This
        // longer name labels the figures, while the folder below keeps the short one.
        Set set{name + " (" + std::to_string(fs::file_size(base) / 1000) + " KB)", {}};
        fs::create_directories(root / name);
        for (int i = 0; i < count; ++i) {
            const auto photo = root / name / ("IMG_" + std::to_string(1000 + i) + "." + extension);
            fs::copy_file(base, photo);
            set.photos.push_back(photo);
        }
        sets.push_back(std::move(set));
    }

    // Takes the files where they are, without copying. They lie outside root, so the destructor
    // leaves them alone. Subfolders are not entered.
    void real(const fs::path& folder) {
        Set set{"real folder", {}, true};
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) set.photos.push_back(entry.path());
        // A directory iterator promises no order; sorting makes it a fixed one.
        std::sort(set.photos.begin(), set.photos.end());
        // An empty set must not get through, since exiftool() calls front() on the photos.
        if (set.photos.empty()) throw std::runtime_error(folder.string() + ": no photos");
        set.name += " (" + std::to_string(set.photos.size()) + " files)";
        sets.push_back(std::move(set));
    }
};

// Points at the Setup in main, which has to set it before registerAll reads the sets through it.
Setup* setup = nullptr;

// The three lists grow together, one entry a pass, so the same index in each means the same pass.
struct Figure {
    std::vector<double> seconds;
    std::vector<double> cpu;
    std::vector<double> load;
};
std::map<std::string, Figure> figures;  // by "set/reader"

// The first number of /proc/loadavg, the one-minute average. Where the file cannot be opened or
// parsed the result is 0.
double loadAverage() {
    double one = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = 0;
        std::fclose(f);
    }
    return one;
}

// CPU seconds of this process and of its waited-for children.
double cpuSeconds() {
    // Both clocks run from the start of the process and so include the making of the photos. Only
    // the difference between two calls says what a reader spent.
    timespec self{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &self);
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return double(self.tv_sec) + double(self.tv_nsec) / 1e9 + seconds(children.ru_utime) + seconds(children.ru_stime);
}

// Sorts its own copy, so the caller's passes keep their order. Of 0.30, 0.21 and 0.24 it returns
// 0.24; an even number of values gives the upper of the middle two, and none at all gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int ours(const Set& set) {
    int read = 0;
    for (const auto& photo : set.photos) {
        const auto current = EmbeddedIPTC::read(photo);
        // The comparison adds 1 or 0. A camera file counts once its read has returned, whatever
        // was in it.
        read += set.real || current.fields.values.size() == 28;
    }
    return read;
}

int exiv2(const Set& set) {
    int read = 0;
    for (const auto& photo : set.photos) {
        int found = 0;
        try {
            auto image = Exiv2::ImageFactory::open(photo.string());
            image->readMetadata();
            const auto& xmp = image->xmpData();
            for (const char* key : kExiv2Keys) {
                // A missing key comes back as end(), and a key with an empty value is not counted
                // either.
                auto it = xmp.findKey(Exiv2::XmpKey(key));
                if (it != xmp.end() && !it->toString().empty()) ++found;
            }
        } catch (const Exiv2::Error&) {
            // A camera file libexiv2 cannot read still counts, as any real file does. In a
            // generated set the same error is passed on.
            if (!set.real) throw;
        }
        // 29 is the 28 fields plus dc.subject, a single key that holds both keywords.
        read += set.real || found == 29;
    }
    return read;
}

// One process reads the whole folder, so its start-up cost is spread over all the photos. The
// output is thrown away and the count returned is simply the size of the set.
int exiftool(const Set& set) {
    shell("exiftool -fast -q -q -j -XMP:all " + quoted(set.photos.front().parent_path()) + " > /dev/null");
    return static_cast<int>(set.photos.size());
}

// Registers one benchmark for each pair of set and reader. The lambdas keep references into
// setup->sets, so that vector must stay alive and unchanged until the benchmarks have run.
void registerAll() {
    const std::pair<const char*, int (*)(const Set&)> readers[] = {
        {"EmbeddedIPTC::read", ours}, {"libexiv2", exiv2}, {"exiftool -fast", exiftool}};
    for (const auto& set : setup->sets) {
        for (const auto& [reader, work] : readers) {
            // Serves as the benchmark's name and as the key in figures; main puts together the
            // same string to find the passes.
            const std::string name = set.name + "/" + reader;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [name, work = work, &set](benchmark::State& state) {
                                             for (auto _ : state) {
                                                 // Load and CPU time are taken before the wall clock
                                                 // starts, and the CPU time again after it stops, so
                                                 // that reading them does not count as the reader's
                                                 // time.
                                                 const double load = loadAverage();
                                                 const double cpu = cpuSeconds();
                                                 const auto start = std::chrono::steady_clock::now();
                                                 const int done = work(set);
                                                 const std::chrono::duration<double> took =
                                                     std::chrono::steady_clock::now() - start;
                                                 figures[name].cpu.push_back(cpuSeconds() - cpu);
                                                 // UseManualTime below makes this the time the
                                                 // library reports, and the rate counter divides by
                                                 // it.
                                                 state.SetIterationTime(took.count());
                                                 figures[name].seconds.push_back(took.count());
                                                 figures[name].load.push_back(load);
                                                 // A reader that missed fields in some photo did less
                                                 // work than the others, so its pass is marked as an
                                                 // error.
                                                 if (done != static_cast<int>(set.photos.size()))
                                                     state.SkipWithError("not every photo read all its fields");
                                             }
                                             state.counters["photos_per_second"] = benchmark::Counter(
                                                 double(state.iterations()) * double(set.photos.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
                                         })
                ->Iterations(1)
                ->Repetitions(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // libexiv2's XMP parser is set up once here, outside every timed pass, and taken down at the
    // end of main.
    Exiv2::XmpParser::initialize();
    Setup folder;
    setup = &folder;
    // One untimed pass warms the page cache for every reader alike.
    for (const auto& set : folder.sets) (void)ours(set);
    // Comes after the sets are complete and setup is assigned, since the names and references are
    // taken from them now.
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-40s %10s %10s %10s %10s %10s %6s\n", "median of 3", "photos/s", "x libexiv2", "x exiftool",
                "CPU us/ph", "CPU x exiv2", "load");
    for (const auto& set : folder.sets) {
        // Photos over the median seconds: 2,000 photos in 0.5 s are 4,000 a second.
        const auto rate = [&](const std::string& reader) {
            return double(set.photos.size()) / median(figures[set.name + "/" + reader].seconds);
        };
        // Microseconds for one photo: 0.1 s of CPU over 2,000 photos is 50.
        const auto cpuPerPhoto = [&](const std::string& reader) {
            return median(figures[set.name + "/" + reader].cpu) / double(set.photos.size()) * 1e6;
        };
        // These names must match the ones in registerAll letter for letter. Another spelling would
        // make figures create an empty entry, with a median of 0.
        for (const char* reader : {"EmbeddedIPTC::read", "libexiv2", "exiftool -fast"}) {
            // The speed ratios divide this reader's rate by the other's, but the CPU ratio divides
            // libexiv2's cost by this reader's, so above 1 is better in all three. At 50 us
            // against libexiv2's 200 it prints 4.00.
            std::printf("%-40s %10.0f %10.2f %10.2f %10.1f %10.2f %6.2f\n", (set.name + " " + reader).c_str(),
                        rate(reader), rate(reader) / rate("libexiv2"), rate(reader) / rate("exiftool -fast"),
                        cpuPerPhoto(reader), cpuPerPhoto("libexiv2") / cpuPerPhoto(reader),
                        median(figures[set.name + "/" + reader].load));
        }
    }
    Exiv2::XmpParser::terminate();
    return 0;
}
