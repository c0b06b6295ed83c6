/*
 * Reads real files from a temporary folder through leggi and checks that each read ends as bytes,
 * as absent or as unreadable, never as a mix. Absence is an ordinary result, while an unreadable
 * file carries an ErroreFileComune that datiOErrore throws. Further tests take the parts behind
 * this on their own: which error codes count as missing, where the reason text comes from, and how
 * the user's message is built from path and reason.
 */
#include "vocabulary/lettura_sicura.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <sys/stat.h>

#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

TEST(LetturaSicura, readsTheWholeFile) {
    test::TempDir dir;
    std::vector<std::uint8_t> bytes(200000);
    // The cast keeps the low eight bits, so i = 37 gives 259 and is stored as 3. The pattern
    // repeats only every 256 bytes, so a lost or misplaced chunk is very likely to show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    test::writeBytes(dir / "big.bin", bytes);

    auto read = LetturaSicura::leggi(dir / "big.bin");
    ASSERT_EQ(read.caso(), LetturaSicura::Case::letto);
    ASSERT_TRUE(read.dati());
    // With both end iterators given, std::equal compares the lengths too, so a read cut short
    // fails here.
    EXPECT_TRUE(std::equal(read.dati()->begin(), read.dati()->end(), bytes.begin(), bytes.end()));
    EXPECT_FALSE(read.nonSiLegge());
    EXPECT_EQ(read, LetturaSicura::letto(bytes));
}

TEST(LetturaSicura, readsAMissingFileOrAFileUnderARegularFileAsAbsent) {
    test::TempDir dir;
    test::writeText(dir / "plain", "x");
    // The second path asks for a child of a regular file. The system answers that with ENOTDIR,
    // not ENOENT, and both have to come out as absent.
    for (const fs::path& p : {dir / "missing.json", dir / "plain" / "child.json"}) {
        auto read = LetturaSicura::leggi(p);
        EXPECT_EQ(read, LetturaSicura::assente()) << p;
        EXPECT_FALSE(read.dati());
        // Asking an absent file for its data gives an empty result and does not throw; throwing is
        // kept for the unreadable case.
        EXPECT_FALSE(read.datiOErrore());
    }
}

TEST(LetturaSicura, readsAFolderAsUnreadableAndThrowsItFromDatiOErrore) {
    test::TempDir dir;
    fs::create_directory(dir / "folder.json");
    // On Linux a folder can be opened for reading and only the read itself fails, with EISDIR, so
    // an error at that later step must be reported too.
    auto read = LetturaSicura::leggi(dir / "folder.json");
    ASSERT_TRUE(read.nonSiLegge());
    EXPECT_EQ(*read.errore(), ErroreFileComune::illeggibile((dir / "folder.json").string(), std::strerror(EISDIR)));
    EXPECT_THROW(read.datiOErrore(), ErroreFileComune);
}

// Root reads everything: the unreadable case runs as an unprivileged user.
TEST(LetturaSicura, readsAFileWithoutPermissionAsUnreadableWithTheExactText) {
    test::TempDir dir;
    fs::path secret = dir / "Camera Bodies.json";
    test::writeText(secret, "{}");
    ::chmod(secret.c_str(), 0600);
    ::chown(secret.c_str(), 0, 0);

    // The body reports by return value, not by gtest macros: 1 to 5 tells which check failed
    // first, and 0 means all of them held.
    int rc = test::runAsNobody([&] {
        auto read = LetturaSicura::leggi(secret);
        if (read.caso() != LetturaSicura::Case::illeggibile) return 1;
        const ErroreFileComune& e = *read.errore();
        // The error keeps the full path, although the message below shows only the last component.
        if (e.caso() != ErroreFileComune::Case::illeggibile || e.percorso() != secret.string()) return 2;
        if (e.motivo() != "Permission denied") return 3;
        if (e.errorDescription() !=
            "«Camera Bodies.json» c'è ma adesso non si legge (Permission denied): non l'ho toccato. "
            "Controlla il disco o i permessi e riprova.")
            return 4;
        if (std::string(e.what()) != e.errorDescription()) return 5;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(LetturaSicura, countsOnlyNoSuchFileAndNotADirectoryAsMissing) {
    auto code = [](int e) { return std::error_code(e, std::generic_category()); };
    EXPECT_TRUE(isMissingFileError(code(ENOENT)));
    EXPECT_TRUE(isMissingFileError(code(ENOTDIR)));
    EXPECT_FALSE(isMissingFileError(code(EACCES)));
    EXPECT_FALSE(isMissingFileError(code(EIO)));
    EXPECT_TRUE(isMissingFileError(fs::filesystem_error("x", code(ENOENT))));
    EXPECT_FALSE(isMissingFileError(fs::filesystem_error("x", code(EACCES))));
    // The decision rests on the error code. An exception without one is not taken as missing,
    // whatever its text says.
    EXPECT_FALSE(isMissingFileError(std::runtime_error("no such file")));

    EXPECT_EQ(fileErrorReason(code(EACCES)), std::strerror(EACCES));
    // The reason is the bare system text for the code, without the "x" that what() of a
    // filesystem_error would include. Only an exception with no code falls back on its own
    // message.
    EXPECT_EQ(fileErrorReason(fs::filesystem_error("x", code(EIO))), std::strerror(EIO));
    EXPECT_EQ(fileErrorReason(std::runtime_error("disk on fire")), "disk on fire");
}

TEST(ErroreFileComune, namesTheFileByItsLastComponentInBothTexts) {
    auto newer = ErroreFileComune::piùNuovo("/home/u/.local/share/Varnelt/Camera Bodies.json", 7);
    EXPECT_EQ(newer.errorDescription(),
              "«Camera Bodies.json» l'ha salvato un'app Varnelt più nuova: aggiorna questa app prima di "
              "cambiarlo. Non si è perso niente.");
    EXPECT_EQ(newer.version(), 7);
    EXPECT_EQ(ErroreFileComune::illeggibile("/a/b.json", "Input/output error").errorDescription(),
              "«b.json» c'è ma adesso non si legge (Input/output error): non l'ho toccato. Controlla il disco o i "
              "permessi e riprova.");
    // The version is not part of the text, but it does take part in equality: 7 and 8 differ.
    EXPECT_NE(newer, ErroreFileComune::piùNuovo("/home/u/.local/share/Varnelt/Camera Bodies.json", 8));
}

}  // namespace
}  // namespace varnelt
