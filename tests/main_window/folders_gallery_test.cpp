// The drop zone, at rest and under the pointer, and the recent-folder cards, grabbed in the
// light and the dark look and kept as artefacts to look at.
#include <filesystem>

#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "ui_kit/fakes.hpp"
#include "main_window/folder_drop_zone.hpp"
#include "ui_kit/kit_test_util.hpp"
#include "ui_kit/palettes.hpp"
#include "main_window/recent_folders.hpp"
#include "support/waiting.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

TEST(Galleria, FolderDropZoneAndRecentFolders) {
    std::filesystem::create_directories(VARNELT_ARTEFACTS);
    QTemporaryDir here;
    const fs::path root = here.path().toStdString();
    // Of the three folders given to the view below, this is the only one the test creates.
    fs::create_directories(root / "Photos" / "Wedding Rossi");
    test::FakeFileDialogs dialogs;
    // Declared outside the loop, so the pool outlives each window whose view uses it.
    QThreadPool pool;
    for (const auto& [nome, palette] :
         {std::pair{"folders-light.png", test::chiara()}, std::pair{"folders-dark.png", test::scura()}}) {
        QWidget finestra;
        finestra.setPalette(palette);
        finestra.setAutoFillBackground(true);
        auto* colonna = new QVBoxLayout(&finestra);
        colonna->setContentsMargins(24, 24, 24, 24);
        colonna->setSpacing(24);
        auto* zone = new QHBoxLayout;
        zone->setSpacing(24);
        const auto apri = [](const fs::path&) {};
        // Two zones side by side let one picture show both states: riposo is left alone and has a
        // second line of text, while sopra has none and gets the pointer below.
        auto* riposo = new FolderDropZone(
            QStringLiteral("Drag a folder of photos here"),
            QStringLiteral("or choose File › Open Folder… (Ctrl+O). Nothing is written until you click Apply."),
            dialogs, {}, apri);
        auto* sopra =
            new FolderDropZone(QStringLiteral("Drag a folder of photos here"), std::nullopt, dialogs, {}, apri);
        zone->addWidget(riposo);
        zone->addWidget(sopra);
        colonna->addLayout(zone);

        setRemoveRecentFolder(finestra, [](const fs::path&) {});
        auto* recenti = new RecentFoldersView(
            {root / "Photos" / "Gone", "/media/user/Card/DCIM", root / "Photos" / "Wedding Rossi"},
            [](const fs::path&) -> std::optional<std::int64_t> { return 1204; },
            [](std::int64_t n) { return QStringLiteral("%1 photos").arg(n); },
            [](const fs::path& folder) -> std::optional<QString> {
                // Only the path under /media/ gets a name, so the other two cards show the case
                // without one.
                return folder.string().starts_with("/media/") ? std::optional(QStringLiteral("Card")) : std::nullopt;
            },
            apri, nullptr, &pool);
        colonna->addWidget(recenti, 0, Qt::AlignLeft);
        colonna->addStretch();
        finestra.resize(1100, 560);
        finestra.show();
        test::entra(*sopra);
        // The view works with a thread pool, so counts and notes may arrive after show(), and a
        // grab taken too early would catch half-filled cards. The size is tested first, which
        // keeps the three indexes in range.
        ASSERT_TRUE(test::waitUntil([&] {
            const auto carte = recenti->cards();
            return carte.size() == 3 && carte[0]->count() && carte[1]->note() && carte[2]->note();
        }));
        QAbstractButton* carta = recenti->cardButton(root / "Photos" / "Wedding Rossi");
        test::entra(*carta);
        test::finisci(finestra);
        // Takes the focus off the children, so that none is drawn as focused in the picture.
        finestra.setFocus();
        const QImage immagine = finestra.grab().toImage();
        const std::string percorso = std::string(VARNELT_ARTEFACTS) + "/" + nome;
        ASSERT_TRUE(immagine.save(QString::fromStdString(percorso))) << percorso;
        // Pixel (2, 2) lies inside the 24-pixel margin, where no child paints, so it must show the
        // bare window colour of the palette under test.
        EXPECT_EQ(immagine.pixelColor(2, 2), palette.color(QPalette::Window)) << nome;
        // The view goes first and the pool is then emptied, so no work from the light pass runs on
        // into the dark one.
        delete recenti;
        pool.waitForDone();
    }
}

}  // namespace
}  // namespace varnelt
