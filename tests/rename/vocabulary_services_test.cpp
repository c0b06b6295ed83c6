// What the rename engine relies on of the shared vocabulary, checked against what it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "vocabulary/camera_bodies.hpp"
#include "vocabulary/formati.hpp"
#include "vocabulary/photo_turn.hpp"

namespace varnelt {
namespace {

TEST(VocabularyServices, formatSetsCameraBodiesAndTurnsAreWhatRenamingExpects) {
    using Formati::Tipo;
    // Sidecars: "xmp" and the seven development-settings extensions.
    EXPECT_EQ(Formati::estensioniAccompagnatrici(),
              (Formati::ExtensionSet{"xmp", "pp3", "dop", "cos", "on1", "arp", "acr", "aae"}));
    // Photos and videos: exactly the extensions of those types.
    const std::set<Tipo> media = {Tipo::raw,  Tipo::dng, Tipo::jpeg,          Tipo::heif,
                                  Tipo::tiff, Tipo::psd, Tipo::altraImmagine, Tipo::video};
    Formati::ExtensionSet expected;
    for (const auto& [extension, tipo] : Formati::tipoPerEstensione())
        if (media.contains(tipo)) expected.insert(extension);
    EXPECT_EQ(Formati::estensioniMedia(), expected);
    EXPECT_EQ(Formati::tutteLeEstensioni().size(), 73u);
    EXPECT_EQ(Formati::tipoPerEstensione().size(), 73u);

    // Keys are trimmed of spaces and tabs and compared without case; a missing offset is 0.
    CameraBodies bodies;
    bodies.tags["model x9"] = "X9";
    bodies.clockOffsets["model x9"] = -3.5;
    EXPECT_EQ(bodies.tag(" MODEL X9 "), "X9");
    EXPECT_EQ(bodies.tag("\tModel X9"), "X9");
    EXPECT_EQ(bodies.tag("model x"), std::nullopt);
    EXPECT_EQ(bodies.tag(std::nullopt), std::nullopt);
    EXPECT_EQ(bodies.clockOffset(" MODEL X9 ").value_or(0), -3.5);
    EXPECT_EQ(bodies.clockOffset("other").value_or(0), 0);

    // Turns add up (or subtract after a mirror); the result is mirrored when exactly one of the
    // two is. a outside 0..7 keeps its two low bits; b outside 4..7 is not mirrored.
    struct Turn {
        std::int64_t a, b;
        int composed;
    };
    const Turn turns[] = {{0, 1, 1}, {1, 3, 0},  {4, 4, 0},  {4, 1, 7}, {5, 6, 3},  {1, 5, 6},
                          {8, 1, 1}, {-1, 0, 3}, {2, -3, 3}, {0, 9, 1}, {6, 12, 6}, {7, 7, 0}};
    for (const auto& t : turns) EXPECT_EQ(PhotoTurn::compose(t.a, t.b), t.composed) << t.a << ", " << t.b;
}

}  // namespace
}  // namespace varnelt
