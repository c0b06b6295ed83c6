/*
 * Pins down the Italian texts, the equality rules and the exception base of PhotoFileError. Errors
 * are made by named static functions, some of which take a detail that ends up in the text and
 * counts in comparisons. Code that catches one can read the same text through description() or
 * what(), so a change of wording has to be made here too.
 */
#include "photo_file/photo_file_error.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

TEST(PhotoFileError, describesEveryCaseInItalian) {
    // originalKept takes the path first and the reason second, while its text gives the reason
    // first. Both are plain strings, so swapping them would compile and only the text would show
    // it.
    const std::vector<std::pair<PhotoFileError, std::string>> cases = {
        {PhotoFileError::malformed("IFD0"), "struttura del file non valida: IFD0"},
        {PhotoFileError::verificationFailed("dati immagine diversi"),
         "verifica fallita, rimesso l'originale: dati immagine diversi"},
        {PhotoFileError::unsafe("TIFF non standard"), "non sicuro: TIFF non standard"},
        {PhotoFileError::io("disco pieno"), "errore di scrittura: disco pieno"},
        {PhotoFileError::originalKept("/foto/.a.jpg.varnelt-orig-0000ABCD", "i byte riletti non sono quelli scritti"),
         "verifica fallita (i byte riletti non sono quelli scritti), l'originale non si è potuto rimettere: "
         "è in /foto/.a.jpg.varnelt-orig-0000ABCD"},
        {PhotoFileError::unsupportedFormat(), "formato non riconosciuto con certezza"},
        {PhotoFileError::noCaptureDate(), "nessuna data dello scatto nel file"},
        {PhotoFileError::changedOnDisk(), "il file è cambiato sul disco"},
        // Nothing changed yet: another program holds the photo and may save into it.
        {PhotoFileError::openForWriting(), "il file è aperto in scrittura da un altro programma"},
        {PhotoFileError::readOnly(), "il file è in sola lettura"},
        {PhotoFileError::notRegularFile(), "non è un file normale"},
        {PhotoFileError::notEnoughSpace(), "spazio insufficiente sul disco"},
        {PhotoFileError::inconsistentClockMark(), "il segno dell'ora non torna con la data nel file"},
        {PhotoFileError::anotherOwner(), "il file è di un altro utente o di un gruppo di cui non si fa parte"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        // what() returns a C string, so STREQ is needed to compare the characters; EQ would
        // compare pointers.
        EXPECT_STREQ(error.what(), text.c_str());
    }
}

TEST(PhotoFileError, comparesCaseAndPayload) {
    EXPECT_EQ(PhotoFileError::unsafe("a"), PhotoFileError::unsafe("a"));
    EXPECT_NE(PhotoFileError::unsafe("a"), PhotoFileError::unsafe("b"));
    // The same detail under a different kind still makes a different error.
    EXPECT_NE(PhotoFileError::unsafe("a"), PhotoFileError::malformed("a"));
    EXPECT_EQ(PhotoFileError::readOnly(), PhotoFileError::readOnly());
    EXPECT_NE(PhotoFileError::readOnly(), PhotoFileError::notRegularFile());
    EXPECT_NE(PhotoFileError::openForWriting(), PhotoFileError::changedOnDisk());
    // openForWriting shares its kind with changedOnDisk, yet the two are not equal. Code that
    // branches on kind() handles both alike and needs == or the text to tell them apart.
    EXPECT_EQ(PhotoFileError::openForWriting().kind(), PhotoFileError::Case::changedOnDisk);
    EXPECT_EQ(PhotoFileError::originalKept("p", "w"), PhotoFileError::originalKept("p", "w"));
    // Path and reason each count: changing either one alone makes the errors differ.
    EXPECT_NE(PhotoFileError::originalKept("p", "w"), PhotoFileError::originalKept("q", "w"));
    EXPECT_NE(PhotoFileError::originalKept("p", "w"), PhotoFileError::originalKept("p", "x"));
}

TEST(PhotoFileError, isCaughtAsAStandardException) {
    try {
        // Catching by reference to the base keeps the real object, so what() still gives the full
        // text with its prefix.
        throw PhotoFileError::malformed("tag XMP");
    } catch (const std::exception& e) { EXPECT_STREQ(e.what(), "struttura del file non valida: tag XMP"); }
}

}  // namespace
}  // namespace varnelt
