// Planning a folder of 10,000 race photos against a full template, as the workspace model does
// for every row on every read: a 28-rule global layer, photographers found by camera body, a
// project with event, city and a list of 500 bibs, tokens, code references and code keywords.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "credit/credit_planner.hpp"

namespace varnelt {
namespace {

using F = IPTCField;
constexpr int kPhotos = 10'000;
constexpr int kBibs = 500;

// Fills a global layer and one project, then merges them with a single resolve call. The result
// does not depend on a photo, so planFolder builds it once and hands the same object to every plan
// call.
CreditResolved raceTemplate() {
    CreditGlobal global;
    // Leaving out the mode stores an empty optional, so the rule carries no write mode of its own;
    // only title, caption and personInImage name one.
    auto rule = [&](F field, std::string value, std::optional<WriteMode> mode = std::nullopt) {
        global.layer.setRule({std::move(value), mode}, field);
    };
    rule(F::creator, "Mario Rossi");
    rule(F::copyright, "\u00a9 {anno} {fotografo}");
    rule(F::credit, "Studio Rossi / Foto Sport");
    rule(F::email, "mario@studiorossi.example");
    rule(F::phone, "+39 02 1234567");
    rule(F::website, "https://studiorossi.example");
    rule(F::title, "{progetto} {anno}", WriteMode::ifEmpty);
    rule(F::caption, "{nomi} ({pettorali}) alla {evento}, {citt\u00e0}", WriteMode::ifEmpty);
    rule(F::sublocation, "Arco della Pace");
    rule(F::region, "Lombardia");
    rule(F::country, "Italia");
    rule(F::authorPosition, "Fotografo");
    rule(F::copyrightStatus, "True");
    rule(F::usageTerms, "Uso editoriale; vietata la rivendita");
    rule(F::webStatement, "https://studiorossi.example/licenza");
    rule(F::source, "Studio Rossi");
    rule(F::instructions, "Squadra del pettorale 101: =101#2=");
    rule(F::contactCity, "Milano");
    rule(F::contactCountry, "Italia");
    rule(F::personInImage, "{nomi}", WriteMode::add);
    rule(F::licensorName, "{fotografo}");
    rule(F::licensorURL, "https://studiorossi.example/licenze");
    rule(F::copyrightOwner, "{fotografo}");
    rule(F::dataMining, "http://ns.useplus.org/ldf/vocab/DMI-PROHIBITED");
    rule(F::modelRelease, "http://ns.useplus.org/ldf/vocab/MR-NON");
    rule(F::propertyRelease, "http://ns.useplus.org/ldf/vocab/PR-NON");
    global.layer.keywords = {"{pettorali}", "{nomi}", "maratona", "=101#2="};
    // Bodies run from "R5 0" to "R5 2", while raceFolder hands out "R5 0" to "R5 3". Changing
    // either range changes how many photos find a photographer.
    for (int i = 0; i < 3; ++i) {
        CreditPhotographer photographer;
        photographer.id = "0E5B2C4A-7D1F-4C8E-9A3B-2F6D8E1C5A7" + std::to_string(i);
        photographer.name = "Fotografo " + std::to_string(i + 1);
        photographer.bodies = {"R5 " + std::to_string(i), "03202" + std::to_string(i)};
        // This sets the same field as the global credit rule, so a photo with a known body has two
        // layers competing for it.
        photographer.layer.setRule({"Studio Rossi per Fotografo " + std::to_string(i + 1), std::nullopt}, F::credit);
        global.photographers.push_back(std::move(photographer));
    }

    CreditProject project;
    project.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    project.name = "Maratona di Milano";
    project.client = "Comune di Milano";
    // Event and city have no rule in the global layer, yet its caption uses {evento} and {città};
    // only the project supplies them.
    project.overrides.setRule({"Maratona di Milano {anno}", std::nullopt}, F::event);
    project.overrides.setRule({"Milano", std::nullopt}, F::city);
    project.overrides.keywords = {"corsa", "{pettorali}"};
    // A header and one row per bib, split by semicolons. Bib 101, which the template's =101#2=
    // names, gets "101;Atleta 101 Cognome;Squadra 21", since 101 % 40 is 21.
    std::string codes = "Pettorale;Nome;Squadra\n";
    for (int bib = 1; bib <= kBibs; ++bib)
        codes += std::to_string(bib) + ";Atleta " + std::to_string(bib) + " Cognome;Squadra " +
                 std::to_string(bib % 40) + "\n";
    project.codes = CreditCodeList::parse(codes);
    return CreditResolved::resolve(global, project);
}

// The two vectors run in parallel: index i is the same photo in both, so they must grow together.
struct Folder {
    std::vector<CreditPlanner::Photo> photos;
    std::vector<IPTCFields> current;
};

Folder raceFolder() {
    Folder folder;
    // A fixed seed, with plain remainders instead of a library distribution, gives the same bibs
    // on every run, so timings stay comparable.
    std::mt19937 random(2024);
    const Instant start = std::chrono::sys_days{std::chrono::year{2024} / 4 / 7} + std::chrono::hours{8};
    for (int i = 0; i < kPhotos; ++i) {
        CreditPlanner::Photo photo;
        photo.date = start + std::chrono::seconds(i * 3);
        photo.camera = "Canon EOS R5";
        photo.fileName = "IMG_" + std::to_string(10000 + i) + ".CR3";
        photo.body = "R5 " + std::to_string(i % 4);  // one body in four belongs to nobody
        photo.timeZone = TimeZone::fixedOffset(7200);
        // The count is drawn once, in the loop's start, and gives one to three bibs. There is at
        // least one, which front() below relies on; the same bib may come twice.
        for (unsigned n = 1 + random() % 3; n > 0; --n) photo.codes.push_back(std::to_string(1 + random() % kBibs));
        IPTCFields fields;
        // Even photos fill the even-numbered fields and odd photos the odd ones, so an ifEmpty
        // rule meets a filled field in half the folder and an empty one in the other half.
        for (const auto field : allIPTCFields())
            if ((number(field) + static_cast<std::size_t>(i)) % 2 == 0)
                fields.setValue(field, "Valore " + std::to_string(i));
        // "maratona" is also a template keyword, so every photo already holds one that the plan
        // wants. The codes must be read before the photo is moved away below.
        fields.keywords = {"maratona", photo.codes.front()};
        folder.photos.push_back(std::move(photo));
        folder.current.push_back(std::move(fields));
    }
    return folder;
}

void planFolder(benchmark::State& state) {
    const auto resolved = raceTemplate();
    const auto folder = raceFolder();
    // Template and folder are built before this loop, so only planning is timed.
    for (auto _ : state) {
        for (int i = 0; i < kPhotos; ++i) {
            auto plan = CreditPlanner::plan(resolved, folder.current[static_cast<std::size_t>(i)],
                                            folder.photos[static_cast<std::size_t>(i)]);
            benchmark::DoNotOptimize(plan);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
    // The rate is photos per second and kInvert turns it into seconds per photo: 50 ms for a pass
    // over 10,000 photos shows as 5 µs.
    state.counters["per_photo"] = benchmark::Counter(static_cast<double>(state.iterations() * kPhotos),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(planFolder)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnelt

BENCHMARK_MAIN();
