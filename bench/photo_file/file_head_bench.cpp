// Reading the credit-relevant head of a folder of photos: the head load, the embedded packet
// and the content-credential marks, as a folder scan does for every photo.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "photo_file/content_credentials.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/file_head.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kPhotos = 2000;
// Every file ends at exactly this length, whatever the number of digits in its title.
constexpr std::int64_t kPhotoSize = 3 * 1024 * 1024;
constexpr std::int64_t kWrittenScan = 1024 * 1024;  // past this the scan is a hole, to spare the disk

// Appends one JPEG segment: 0xFF, the marker, a two-byte big-endian length, then the payload. The
// payload must stay within 65,533 bytes, since the length field has only 16 bits.
void segment(Bytes& out, std::uint8_t marker, const Bytes& payload) {
    // The length counts its own two bytes but not the marker: the Exif payload of 6,076 bytes
    // gives 6,078, written as 0x17 0xBE.
    std::size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)});
    out.insert(out.end(), payload.begin(), payload.end());
}
Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

// A camera-like JPEG: JFIF, an Exif block with Artist and Copyright, a credit packet, tables,
// then the scan.
Bytes photo(int index, const Bytes& scan) {
    Bytes out = {0xFF, 0xD8};
    // The explicit size keeps the NULs inside the literal; without it the string would end at the
    // first one.
    segment(out, 0xE0, text(std::string("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14)));
    Bytes exif = text(std::string("Exif\0\0II*\0\x08\0\0\0", 14));
    // Two little-endian directory entries of 16 ASCII bytes each, then a zero link to end the
    // chain. Offsets count from "II", after the six bytes of "Exif\0\0": 8 of header plus 30 of
    // directory puts the first text at 38 and the second at 54. Changing either text's length
    // means changing these numbers.
    exif.insert(exif.end(), {2,    0, 0x3B, 0x01, 2, 0, 16, 0,  0, 0, 38, 0, 0, 0, 0x98,
                             0x82, 2, 0,    16,   0, 0, 0,  54, 0, 0, 0,  0, 0, 0, 0});
    auto artist = text(std::string("Mara Testa\0\0\0\0\0\0", 16)), rights = text(std::string("(c) Mara Testa\0\0", 16));
    exif.insert(exif.end(), artist.begin(), artist.end());
    exif.insert(exif.end(), rights.begin(), rights.end());
    // This pushes the packet's segment to offset 6,100 (2 + 18 + 6,080), so a reader that stopped
    // at 4 KiB would miss it.
    exif.resize(exif.size() + 6000, 0);  // maker notes and the rest of a camera's Exif
    segment(out, 0xE1, exif);
    std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">"
        "<dc:creator><rdf:Seq><rdf:li>Mara Testa</rdf:li></rdf:Seq></dc:creator>"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Foto " +
        std::to_string(index) +
        "</rdf:li></rdf:Alt></dc:title><photoshop:City>Genova</photoshop:City>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>\n" +
        std::string(2048, ' ') + "\n<?xpacket end=\"w\"?>";
    Bytes xmp = text(std::string("http://ns.adobe.com/xap/1.0/\0", 29));
    xmp.insert(xmp.end(), packet.begin(), packet.end());
    segment(out, 0xE1, xmp);
    segment(out, 0xDB, Bytes(65, 1));
    segment(out, 0xC0, Bytes(15, 2));
    segment(out, 0xC4, Bytes(400, 3));
    segment(out, 0xDA, Bytes(10, 0));
    out.insert(out.end(), scan.begin(), scan.end());
    return out;
}

struct Folder {
    std::filesystem::path dir;
    std::vector<std::filesystem::path> photos;

    Folder() {
        // The process id keeps simultaneous runs out of each other's folders.
        dir = std::filesystem::temp_directory_path() / ("varnelt-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // The fixed seed gives the same scan bytes on every run.
        std::mt19937 rng(1);
        Bytes scan(kWrittenScan);
        for (auto& b : scan) b = std::uint8_t(rng());
        for (int i = 0; i < kPhotos; ++i) {
            auto p = dir / ("IMG_" + std::to_string(1000 + i) + ".jpg");
            auto bytes = photo(i, scan);
            {
                // The inner scope closes the stream, so all bytes are in the file before it is
                // resized.
                std::ofstream out(p, std::ios::binary);
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
            std::filesystem::resize_file(p, kPhotoSize);
            photos.push_back(p);
        }
    }
    ~Folder() {
        // The error code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Built on first use and shared by both benchmarks, so repeated calls by the library don't write
// the photos again. Each benchmark calls it before its timed loop.
Folder& folder() {
    static Folder f;
    return f;
}

void creditHeads(benchmark::State& state) {
    auto& f = folder();
    for (auto _ : state) {
        for (const auto& p : f.photos) {
            auto head = varnelt::FileHead::load(p, varnelt::FileHead::kDefaultLimit);
            auto packet = varnelt::embeddedXMP(head.data);
            bool signedPhoto = varnelt::ContentCredentials::inData(head.data);
            benchmark::DoNotOptimize(packet);
            benchmark::DoNotOptimize(signedPhoto);
        }
    }
    // A rate divides by elapsed time: 10 iterations in 2 seconds show as 10,000 photos per second.
    state.counters["photos"] = benchmark::Counter(double(state.iterations()) * kPhotos, benchmark::Counter::kIsRate);
}
// Wall-clock time includes waiting for the disk, which CPU time would leave out.
BENCHMARK(creditHeads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline for creditHeads: the difference between the two is the cost of finding the packet
// and the marks.
void headsOnly(benchmark::State& state) {
    auto& f = folder();
    for (auto _ : state) {
        for (const auto& p : f.photos) {
            auto head = varnelt::FileHead::load(p, varnelt::FileHead::kDefaultLimit);
            benchmark::DoNotOptimize(head.loadedBytes);
        }
    }
    state.counters["photos"] = benchmark::Counter(double(state.iterations()) * kPhotos, benchmark::Counter::kIsRate);
}
BENCHMARK(headsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
