/*
 * Checks the catalogue that sorts file extensions into kinds: the sizes of its sets, lookup by
 * text and by path, the spelling of the kinds, and use from several threads at once. The expected
 * counts are literals, so adding or removing an extension means changing them here as well,
 * including the sum in the thread test.
 */
#include "vocabulary/formati.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace varnelt {
namespace {

using Formati::Tipo;

TEST(Formati, hasTheSetsOfTheCatalogue) {
    EXPECT_EQ(Formati::tipoPerEstensione().size(), 73u);
    EXPECT_EQ(Formati::estensioniRaw().size(), 27u);
    EXPECT_EQ(Formati::estensioniHeif().size(), 3u);
    EXPECT_EQ(Formati::estensioniSviluppo().size(), 7u);
    EXPECT_EQ(Formati::estensioniVideo().size(), 13u);
    EXPECT_EQ(Formati::estensioniCompagniVideo().size(), 6u);
    EXPECT_EQ(Formati::tutteLeEstensioni().size(), 73u);
    EXPECT_EQ(Formati::estensioniAccompagnatrici().size(), 8u);
    EXPECT_EQ(Formati::estensioniMedia().size(), 57u);

    EXPECT_TRUE(Formati::estensioniAccompagnatrici().contains("xmp"));
    EXPECT_FALSE(Formati::estensioniMedia().contains("xmp"));
    EXPECT_TRUE(Formati::estensioniMedia().contains("insv"));
    EXPECT_FALSE(Formati::estensioniMedia().contains("wav"));
    // Ties the media set to the table: an extension belongs to it exactly when multimediale
    // accepts its kind, so changing one without the other fails here.
    for (const auto& [extension, tipo] : Formati::tipoPerEstensione()) {
        EXPECT_EQ(Formati::estensioniMedia().contains(extension), Formati::multimediale(tipo)) << extension;
        EXPECT_EQ(Formati::tipo(extension), tipo);
    }
}

TEST(Formati, tellsTheKindOfTheLastPartInAnyLetterCase) {
    struct Case {
        const char* text;
        std::optional<Tipo> tipo;
    };
    // The text after the last dot decides, so "clip.lrv.mp4" goes by mp4, and a text without a dot
    // counts as an extension itself. A dot at the end is passed over, as in "photo.jpg.", while
    // "..." leaves nothing to look up. The match is with the whole part: "jpgx" is not jpg.
    const Case cases[] = {
        {"JPG", Tipo::jpeg},           {"Jpg", Tipo::jpeg},
        {"jpg", Tipo::jpeg},           {"CR3", Tipo::raw},
        {"IMG_0001.CR3", Tipo::raw},   {"/a.b/IMG_0001.dng", Tipo::dng},
        {"insp", Tipo::altraImmagine}, {"insv", Tipo::video},
        {"xml", Tipo::compagnoVideo},  {"clip.lrv.mp4", Tipo::video},
        {".xmp", Tipo::xmp},           {"photo.jpg.", Tipo::jpeg},
        {"360", Tipo::video},          {"take.BWF", Tipo::audio},
        {"a.AAE", Tipo::sviluppo},     {"", std::nullopt},
        {"...", std::nullopt},         {"notes.txt", std::nullopt},
        {"jpgx", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Formati::tipo(c.text), c.tipo) << c.text;
}

TEST(Formati, findsNoPathExtensionInABareName) {
    EXPECT_EQ(Formati::tipo("CR3"), Tipo::raw);
    // Unlike tipo, this lookup needs a dot within the last component of the path. "CR3" is
    // therefore a file name without an extension, and the dot in the folder name "Card.cr3" says
    // nothing about README.
    EXPECT_EQ(Formati::tipoDelPercorso("CR3"), std::nullopt);
    EXPECT_EQ(Formati::tipoDelPercorso("/Volumes/Card.1/DCIM/IMG_0001.CR3"), Tipo::raw);
    EXPECT_EQ(Formati::tipoDelPercorso("/Volumes/Card.cr3/README"), std::nullopt);
    EXPECT_EQ(Formati::tipoDelPercorso("clip.lrv.mp4"), Tipo::video);
}

TEST(Formati, spellsItsKindsByTheirNames) {
    ASSERT_EQ(Formati::allTipi().size(), 12u);
    // Reading back every name also shows that no two kinds share one.
    for (Tipo t : Formati::allTipi()) EXPECT_EQ(Formati::tipoFromText(Formati::toText(t)), t);
    EXPECT_EQ(Formati::toText(Tipo::altraImmagine), "altraImmagine");
    EXPECT_EQ(Formati::toText(Tipo::compagnoVideo), "compagnoVideo");
    // Names of kinds are matched with their case, whereas extensions are not.
    EXPECT_EQ(Formati::tipoFromText("RAW"), std::nullopt);
    EXPECT_EQ(Formati::tipoFromText("immagine"), std::nullopt);
}

TEST(Formati, isBuiltOnceWhateverThreadAsksFirst) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never moves. Each thread writes its own
    // element and the elements are read after the joins, so no lock is needed.
    std::vector<std::size_t> sizes(8);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        threads.emplace_back(
            [&, i] { sizes[i] = Formati::estensioniMedia().size() + (Formati::tipo("a.nef") ? 1 : 0); });
    for (auto& t : threads) t.join();
    // The 57 media extensions plus 1 for finding the kind of "a.nef".
    for (auto s : sizes) EXPECT_EQ(s, 58u);
}

}  // namespace
}  // namespace varnelt
