// Applying a template of all 28 fields to 1,000 JPEGs through the workspace model (journal, sync
// and verify included), in the credit writer's group form and one photo at a time, against
// `exiftool -overwrite_original` writing the same values into a copy of the same files and the
// floor of a durable rewrite of each file (bench/support/durable_floor.hpp). Reports photos per
// second for each and the ratios.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFuture>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app_services/user_defaults.hpp"
#include "platform/family_notifications.hpp"
#include "support/bench_folder.hpp"
#include "support/bench_shell.hpp"
#include "support/qt_benchmarks.hpp"
#include "support/durable_floor.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using bench::shell;
constexpr int kPhotos = 1'000;
// Starts the last three values below, so both writers are handed the whole vocabulary address,
// such as the prefix followed by MR-NON, and not the bare code.
const std::string kVocabulary = "http://ns.useplus.org/ldf/vocab/";

// The 28 values and the exiftool tag that takes each.
const std::vector<std::pair<IPTCField, std::pair<std::string, std::string>>>& values() {
    // Built on the first call and then shared: the exiftool command and the model's template both
    // walk this one list, so a value changed here changes for both and the comparison stays even.
    static const std::vector<std::pair<IPTCField, std::pair<std::string, std::string>>> all = {
        {IPTCField::creator, {"Ada Rossi", "XMP-dc:Creator"}},
        {IPTCField::copyright, {"(c) 2024 Ada Rossi", "XMP-dc:Rights"}},
        {IPTCField::credit, {"Agenzia Nord", "XMP-photoshop:Credit"}},
        {IPTCField::email, {"ada@example.com", "XMP-iptcCore:CreatorWorkEmail"}},
        {IPTCField::phone, {"+39 02 1234", "XMP-iptcCore:CreatorWorkTelephone"}},
        {IPTCField::website, {"https://ada.example.com", "XMP-iptcCore:CreatorWorkURL"}},
        {IPTCField::title, {"Regata", "XMP-dc:Title"}},
        {IPTCField::caption, {"Barche al via", "XMP-dc:Description"}},
        {IPTCField::sublocation, {"Molo Vecchio", "XMP-iptcCore:Location"}},
        {IPTCField::city, {"Genova", "XMP-photoshop:City"}},
        {IPTCField::region, {"Liguria", "XMP-photoshop:State"}},
        {IPTCField::country, {"Italia", "XMP-photoshop:Country"}},
        {IPTCField::authorPosition, {"Fotografa", "XMP-photoshop:AuthorsPosition"}},
        {IPTCField::copyrightStatus, {"True", "XMP-xmpRights:Marked"}},
        {IPTCField::usageTerms, {"Solo editoriale", "XMP-xmpRights:UsageTerms"}},
        {IPTCField::webStatement, {"https://ada.example.com/diritti", "XMP-xmpRights:WebStatement"}},
        {IPTCField::source, {"Archivio", "XMP-photoshop:Source"}},
        {IPTCField::instructions, {"Citare sempre", "XMP-photoshop:Instructions"}},
        {IPTCField::event, {"Coppa 2024", "XMP-iptcExt:Event"}},
        {IPTCField::contactCity, {"Milano", "XMP-iptcCore:CreatorCity"}},
        {IPTCField::contactCountry, {"Italia", "XMP-iptcCore:CreatorCountry"}},
        {IPTCField::personInImage, {"Bea Neri", "XMP-iptcExt:PersonInImage"}},
        {IPTCField::licensorName, {"Agenzia Nord", "XMP-plus:LicensorName"}},
        {IPTCField::licensorURL, {"https://nord.example.com", "XMP-plus:LicensorURL"}},
        {IPTCField::copyrightOwner, {"Ada Rossi", "XMP-plus:CopyrightOwnerName"}},
        {IPTCField::dataMining, {kVocabulary + "DMI-PROHIBITED", "XMP-plus:DataMining"}},
        {IPTCField::modelRelease, {kVocabulary + "MR-NON", "XMP-plus:ModelReleaseStatus"}},
        {IPTCField::propertyRelease, {kVocabulary + "PR-NON", "XMP-plus:PropertyReleaseStatus"}},
    };
    return all;
}

// 1,000 copies of one small JPEG with a capture date in one folder for each writer.
struct Folders : bench::ScratchFolder {
    // These initialisers run after the base has made root and before the constructor's body, so
    // the paths are ready when the body fills them.
    fs::path ours = root / "ours", perPhoto = root / "per-photo", theirs = root / "theirs", floor = root / "floor";
    Folders() : ScratchFolder("varnelt-apply-bench") {
        const fs::path original = root / "original.jpg";
        // The && skips exiftool when convert fails; either failure gives a non-zero status, on
        // which shell throws before a single copy is made.
        shell("convert -size 64x48 xc:gray " + bench::quoted(original) +
              " && exiftool -q -overwrite_original -DateTimeOriginal='2024:05:01 10:00:00' " + bench::quoted(original));
        // Each writer gets its own 1,000 files, 4,000 in all, because a write changes them: a
        // shared folder would hand the second writer photos already filled in.
        for (const auto& folder : {ours, perPhoto, theirs, floor}) {
            fs::create_directories(folder);
            bench::copyNumbered(original, folder, kPhotos);
        }
    }
};

Folders& folders() {
    // Made by the first benchmark that asks and shared by the rest, so the copying is done once;
    // removed when the program exits, after main has printed its ratios. Making it also sets the
    // home and lock folders in the environment, so it has to come before a model is built.
    static Folders made;
    return made;
}

// Seconds of each benchmark's last pass, kept here because main compares them after the run. Zero
// means that benchmark has not finished a pass.
double exiftoolSeconds = 0, modelSeconds = 0, perPhotoSeconds = 0, floorSeconds = 0;

void exiftoolOverwrite(benchmark::State& state) {
    auto& f = folders();
    // exiftool 12.57 does not know plus:DataMining; it writes the other 27.
    std::string command = "exiftool -q -q -overwrite_original";
    for (const auto& [field, value] : values()) {
        if (field == IPTCField::dataMining) continue;
        command += ' ';
        // Tag and value become one shell word, so spaces and brackets in a value survive: the city
        // gives '-XMP-photoshop:City=Genova'.
        command += bench::quoted("-" + value.second + "=" + value.first);
    }
    command += ' ';  // not " " + …: g++ 12 at -O2 takes that for an overlapping copy (-Wrestrict)
    // The folder itself is the last argument, so one exiftool process handles all 1,000 files and
    // its start-up is paid once.
    command += bench::quoted(f.theirs);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        shell(command);
        exiftoolSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Photos handled over the elapsed time: one pass of 1,000 photos in 4 s shows 250.
    state.counters["photos/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kPhotos), benchmark::Counter::kIsRate);
}
// Real time is needed here since the work happens in a child process, whose processor time is not
// the benchmark's own. One pass only: a second would meet files that already hold the values.
BENCHMARK(exiftoolOverwrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The model's apply over one folder; a writer given means one photo at a time.
void apply(benchmark::State& state, const fs::path& folder, const workspace::PhotoWriter& writer, double& took) {
    auto& f = folders();
    FamilyNotifications::replaceStandard(std::make_shared<InProcessNotifications>());
    MemoryUserDefaults defaults;
    for (auto _ : state) {
        // Building the model, filling its template and reading the folder stay off the benchmark's
        // clock; only what follows ResumeTiming counts.
        state.PauseTiming();
        workspace::CreditModel model(CreditLibraryFile{f.root / "library.json", false, nullptr}, defaults,
                                     f.root / "journals");
        model.photoWriter = writer;
        model.updateLibrary([](CreditLibrary& library) {
            for (const auto& [field, value] : values()) library.global.layer.setRule(FieldRule{value.first, {}}, field);
        });
        model.open({folder});
        // Sleeps until the next answer from a worker; a polling loop would take a core from them.
        while (model.isReading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
        // A second clock around the apply alone, for the ratios in main; the benchmark's own clock
        // also covers the model's destruction at the end of the body.
        const auto start = std::chrono::steady_clock::now();
        // The event loop has to keep turning until the future finishes, as the model's queued
        // answers are delivered on this thread.
        QFuture<void> applied = model.apply();
        while (!applied.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A pass that wrote 999 photos is reported as an error, since the rate below assumes all
        // 1,000. The outcome is tested for presence before it is read.
        if (!model.lastOutcome() || model.lastOutcome()->written != kPhotos)
            state.SkipWithError("not every photo was written");
    }
    state.counters["photos/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kPhotos), benchmark::Counter::kIsRate);
}

void modelApply(benchmark::State& state) { apply(state, folders().ours, {}, modelSeconds); }
BENCHMARK(modelApply)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void modelApplyPerPhoto(benchmark::State& state) {
    apply(state, folders().perPhoto, workspace::creditPhotoWriter(), perPhotoSeconds);
}
BENCHMARK(modelApplyPerPhoto)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Every photo rewritten durably one after another, with nothing else.
void durableFloor(benchmark::State& state) {
    const fs::path folder = folders().floor;
    std::vector<std::string> photos;
    // Listed before the timed loop: the rewrites add and rename files in this same folder, which
    // would disturb a directory walk still under way.
    for (const auto& entry : fs::directory_iterator(folder)) photos.push_back(entry.path().string());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& photo : photos) {
            // Beside the photo, as in IMG_00000.jpg.tmp, so the rename stays within one file
            // system and replaces the photo in a single step.
            const std::string temporary = photo + ".tmp";
            // Each call syncs the new file and then the folder, so a pass makes 2,000 syncs; the
            // group form would sync the folder just once.
            if (bench::durableRewrite(photo.c_str(), temporary.c_str(), folder.c_str()) != 0)
                state.SkipWithError("the floor's rewrite failed");
        }
        floorSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["photos/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kPhotos), benchmark::Counter::kIsRate);
}
BENCHMARK(durableFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace varnelt

int main(int argc, char** argv) {
    varnelt::bench::runWithCoreApplication(argc, argv);
    using varnelt::exiftoolSeconds, varnelt::modelSeconds, varnelt::perPhotoSeconds, varnelt::floorSeconds;
    // Both times must be set, as a filter on the command line can leave a benchmark out and its
    // time at zero. Time over time gives speed: 12 s for exiftool and 3 s for the model print 4,
    // the model being four times as fast.
    if (exiftoolSeconds > 0 && modelSeconds > 0)
        std::cout << "model apply / exiftool speed ratio: " << exiftoolSeconds / modelSeconds << "\n";
    // Here the floor's time is on top, so the ratio is the share of the floor's speed reached: a
    // floor of 2 s and a group apply of 4 s print 0.5.
    if (modelSeconds > 0 && perPhotoSeconds > 0 && floorSeconds > 0)
        std::cout << "photos/s: group " << varnelt::kPhotos / modelSeconds << ", one at a time "
                  << varnelt::kPhotos / perPhotoSeconds << ", durable floor " << varnelt::kPhotos / floorSeconds
                  << "; group / floor " << floorSeconds / modelSeconds << ", one at a time / floor "
                  << floorSeconds / perPhotoSeconds << "\n";
    return 0;
}
