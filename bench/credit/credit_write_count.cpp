// The in-file credit writes of a few 0.46 MB JPEGs, for counting their instructions under
// Callgrind, which a shared machine's load does not change as it changes time:
//   valgrind --tool=callgrind --toggle-collect='*writePhotos*' bench_credit_write_count WAY COUNT
// WAY is "one" (EmbeddedIPTC::write a photo at a time), "group" (EmbeddedIPTC::writeAll) or
// "writer" (CreditWriter::writeAll with its journal and the values each plan was made from).
// The total divided by COUNT is one photo's write.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "credit/credit_journal.hpp"
#include "credit/credit_photo.hpp"
#include "credit/credit_writer.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "support/credit_patch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

// Kept out of line so that Callgrind's --toggle-collect finds it by name.
[[gnu::noinline]] void writePhotos(const std::string& way, const std::vector<fs::path>& photos,
                                   const std::vector<CreditWriter::BatchItem>& items, CreditJournal& journal,
                                   const IPTCPatch& patch) {
    const auto now = std::chrono::system_clock::now();
    if (way == "one") {
        for (const auto& photo : photos)
            if (!EmbeddedIPTC::write(patch, now, photo, [](const auto&) {}))
                throw std::runtime_error("not written: " + photo.string());
    } else if (way == "group") {
        for (const auto& outcome : EmbeddedIPTC::writeAll(patch, now, photos, [](const auto&) {}))
            if (outcome.error || !outcome.written) throw std::runtime_error("not written in the group");
    } else {
        for (const auto& result : CreditWriter::writeAll(items, &journal, now))
            if (result.error || !result.entry) throw std::runtime_error("not written by the credit writer");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string way = argc == 3 ? argv[1] : "";
    if (way != "one" && way != "group" && way != "writer") {
        std::fprintf(stderr, "usage: %s one|group|writer COUNT\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const fs::path root = fs::temp_directory_path() / ("varnelt-bench-count-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    ::setenv("CFFIXED_USER_HOME", (root / "home").c_str(), 1);
    ::setenv("VARNELT_LOCK_DIR", (root / "locks").c_str(), 1);
    int status = 0;
    try {
        const fs::path base = root / "base.jpg";
        bench::makeCameraJPEG(base, "1100x800");
        std::vector<fs::path> photos;
        for (int i = 0; i < count; ++i) {
            photos.push_back(root / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
            fs::copy_file(base, photos.back());
        }
        const IPTCPatch patch = bench::fullCredit(0);
        std::vector<CreditWriter::BatchItem> items;
        if (way == "writer")
            for (const auto& photo : photos) items.push_back({photo, patch, CreditPhoto::currentFields(photo)});
        const auto journal = CreditJournal::create(root / "registro", std::chrono::system_clock::now());
        writePhotos(way, photos, items, *journal, patch);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
