// The in-file credit write over a folder of 1,000 JPEGs of a few hundred KB, against exiftool
// writing the same values into a copy of the same folder in one process. Prints photos per
// second for both and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "photo_file/embedded_iptc.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

constexpr int kPhotos = 1000;

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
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

std::vector<Field> fields() {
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
        {IPTCField::city, "Genova", {"XMP-photoshop:City", "IPTC:City"}},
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

IPTCPatch patch() {
    IPTCValues values;
    for (const auto& f : fields()) values[f.field] = f.value;
    return IPTCPatch(values, {"porto", "città"});
}

void writeArguments(const fs::path& file) {
    std::ofstream out(file);
    out << "-charset\nUTF8\n-charset\niptc=UTF8\n-IPTC:CodedCharacterSet=UTF8\n";
    for (const auto& f : fields())
        for (const auto& tag : f.tags) out << "-" << tag << "=" << f.value << "\n";
    // The two lists, one item each.
    out << "-XMP-dc:Creator=Anna Rossì\n-XMP-dc:Creator=Bruno Verdi\n";
    out << "-XMP-iptcExt:PersonInImage=Carla Neri\n-XMP-iptcExt:PersonInImage=Dario Blu\n";
    for (const char* k : {"porto", "città"}) out << "-XMP-dc:Subject+=" << k << "\n-IPTC:Keywords+=" << k << "\n";
}

struct Setup {
    fs::path root;
    fs::path ours, theirs;
    std::vector<fs::path> photos;

    Setup() {
        root = fs::temp_directory_path() / ("varnelt-bench-embedded-" + std::to_string(::getpid()));
        ours = root / "ours";
        theirs = root / "exiftool";
        fs::create_directories(ours);
        fs::create_directories(theirs);
        const auto base = root / "base.jpg";
        // A real JPEG of about 400 KB with Exif Artist and Copyright with room, an IIM block and
        // a packet, as a camera and an earlier tool would leave it.
        shell("convert -size 1000x700 plasma:fractal -seed 3 -attenuate 0.4 +noise Gaussian -quality 90 '" +
              base.string() + "'");
        shell("exiftool -q -overwrite_original -Artist='" + std::string(63, '.') + "' -Copyright='" +
              std::string(127, '.') +
              "' -IPTC:CodedCharacterSet=UTF8 -IPTC:By-line='Old Name' -IPTC:Keywords=mare -XMP-dc:Creator='Old Name'"
              " -XMP-dc:Subject=mare '" +
              base.string() + "'");
        for (int i = 0; i < kPhotos; ++i) {
            auto name = "IMG_" + std::to_string(1000 + i) + ".jpg";
            fs::copy_file(base, ours / name);
            fs::copy_file(base, theirs / name);
            photos.push_back(ours / name);
        }
        writeArguments(root / "arguments.txt");
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Setup* setup = nullptr;
double oursSeconds = 0, theirsSeconds = 0;

void BM_EmbeddedIPTCWrite(benchmark::State& state) {
    const auto p = patch();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int written = 0;
        for (const auto& photo : setup->photos)
            written += EmbeddedIPTC::write(p, std::chrono::system_clock::now(), photo, [](const auto&) {}).has_value();
        oursSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(oursSeconds);
        if (written != kPhotos) state.SkipWithError("not every photo was written");
    }
    state.counters["photos_per_second"] = kPhotos / oursSeconds;
}

void BM_ExiftoolWrite(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        shell("exiftool -q -q -m -overwrite_original -@ '" + (setup->root / "arguments.txt").string() + "' '" +
              setup->theirs.string() + "'");
        theirsSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(theirsSeconds);
    }
    state.counters["photos_per_second"] = kPhotos / theirsSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup folder;
    setup = &folder;
    benchmark::RegisterBenchmark("EmbeddedIPTC.write/1000 JPEGs", BM_EmbeddedIPTCWrite)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("exiftool -overwrite_original/1000 JPEGs", BM_ExiftoolWrite)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (oursSeconds > 0 && theirsSeconds > 0) {
        std::printf("EmbeddedIPTC.write: %.1f photos/s\n", kPhotos / oursSeconds);
        std::printf("exiftool:           %.1f photos/s\n", kPhotos / theirsSeconds);
        std::printf("ratio:              %.2f\n", theirsSeconds / oursSeconds);
    }
    return 0;
}
