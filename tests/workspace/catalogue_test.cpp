// The failure texts and the field catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "credit/credit_library_file.hpp"
#include "credit/credit_write_error.hpp"
#include "photo_file/content_credentials.hpp"
#include "photo_file/photo_file_error.hpp"
#include "platform/atomic_replace.hpp"
#include "vocabulary/errore_file_comune.hpp"
#include "workspace/failure_text.hpp"
#include "workspace/field_catalogue.hpp"

#include <QCoreApplication>
#include <QTranslator>

#include "app_services/app_language.hpp"
#include "app_services/user_defaults.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

namespace {

// Shared by two rows of the table, and the Italian test finds those rows again by comparing with
// it.
const std::string kAnotherOwner =
    "the file belongs to another user or to a group you aren't in: ask its owner or an administrator";

// Every error the failure texts know, with its English reason.
std::vector<std::pair<std::exception_ptr, std::string>> failureCases() {
    using W = CreditWriteError::Case;
    // The list is built anew on each call, in a fixed order: the Italian test pairs two runs by
    // index and takes one row by its distance from the end. The detail in an error mostly stays
    // out of the text, and a few details choose it: "sidecar in sola lettura" must match exactly,
    // since with an added "!" the general reason is given. Different errors may share a reason, as
    // both signed cases do, and system errors are sorted by their code, in either the generic or
    // the system category.
    return {
        {std::make_exception_ptr(CreditWriteError(W::unsupported)), "this file type can't be written"},
        {std::make_exception_ptr(CreditWriteError(W::twinOfRaw)), "shares the RAW's .xmp"},
        {std::make_exception_ptr(CreditWriteError(W::signed_)),
         "signed with Content Credentials (C2PA): writing inside would break the signature"},
        {std::make_exception_ptr(CreditWriteError(W::unreadableSidecar)), "the .xmp file can't be read"},
        {std::make_exception_ptr(CreditWriteError(W::changedSince)), "changed afterwards, left as it is"},
        {std::make_exception_ptr(CreditWriteError(W::changedOnDisk)),
         "changed on disk after it was read: reload the folder and apply again"},
        {std::make_exception_ptr(CreditWriteError(W::missing)), "not found any more (moved or renamed?)"},
        {std::make_exception_ptr(CreditWriteError(W::busy)),
         "another Varnelt app is writing this photo: apply again in a moment"},
        {std::make_exception_ptr(PhotoFileError::malformed("tronco")),
         "the structure of the file isn't valid (a copy cut short?)"},
        {std::make_exception_ptr(PhotoFileError::verificationFailed("diverso")),
         "the check after writing failed: the original was put back"},
        {std::make_exception_ptr(PhotoFileError::unsafe(std::string(ContentCredentials::refusalText))),
         "signed with Content Credentials (C2PA): writing inside would break the signature"},
        {std::make_exception_ptr(PhotoFileError::unsafe("sidecar in sola lettura")),
         "the .xmp file is read-only or locked"},
        {std::make_exception_ptr(PhotoFileError::unsafe("sidecar in sola lettura!")),
         "it can't be changed without risk to the photo"},
        {std::make_exception_ptr(PhotoFileError::io("EIO")), "write error: is the disk still connected?"},
        {std::make_exception_ptr(PhotoFileError::originalKept("/p/.a.jpg.varnelt-orig-1", "perché")),
         "the check after writing failed and the original couldn't be put back: it's safe in "
         "/p/.a.jpg.varnelt-orig-1"},
        {std::make_exception_ptr(PhotoFileError::unsupportedFormat()), "the format isn't recognised with certainty"},
        {std::make_exception_ptr(PhotoFileError::noCaptureDate()), "there is no capture date in the file"},
        {std::make_exception_ptr(PhotoFileError::changedOnDisk()),
         "changed on disk after it was read: reload the folder and apply again"},
        {std::make_exception_ptr(PhotoFileError::openForWriting()),
         "open for writing in another program: close it there and apply again"},
        {std::make_exception_ptr(PhotoFileError::readOnly()), "the file is read-only or locked"},
        {std::make_exception_ptr(PhotoFileError::notRegularFile()), "it isn't a regular file (alias or several names)"},
        {std::make_exception_ptr(PhotoFileError::notEnoughSpace()), "not enough space on the disk"},
        {std::make_exception_ptr(PhotoFileError::inconsistentClockMark()),
         "the time already written doesn't match the date in the file"},
        {std::make_exception_ptr(CreditWriteError(W::unstorableName)), "the file name isn't valid text: rename it"},
        // Another user's photo, or a sidecar, that a new file could not keep the owner of.
        {std::make_exception_ptr(PhotoFileError::anotherOwner()), kAnotherOwner},
        {std::make_exception_ptr(fileops::OwnerNotKept("/home/ada/gara/a.xmp")), kAnotherOwner},
        // System errors name their cause, without the path or the library's wording.
        {std::make_exception_ptr(fs::filesystem_error("cannot open the file", "/home/ada/gara/a.jpg",
                                                      std::error_code(ENOENT, std::generic_category()))),
         "not found any more (moved or renamed?)"},
        {std::make_exception_ptr(std::system_error(EISDIR, std::generic_category(), "/home/ada/gara/a.jpg")),
         "it isn't a regular file (alias or several names)"},
        {std::make_exception_ptr(std::system_error(ELOOP, std::system_category(), "/home/ada/gara/a.jpg")),
         "it isn't a regular file (alias or several names)"},
        // The library's lock file is named, not its path.
        {std::make_exception_ptr(CreditLibraryLockError(CreditLibraryLockError::Stage::lock, ENOLCK,
                                                        "/home/ada/Metadati/.Globale e progetti.lock")),
         "the file “.Globale e progetti.lock” couldn't be locked"},
        {std::make_exception_ptr(CreditLibraryLockError(CreditLibraryLockError::Stage::open, EACCES,
                                                        "/home/ada/Metadati/.Globale e progetti.lock")),
         "you don't have permission to save the file “.Globale e progetti.lock” in the folder “Metadati”"},
        {std::make_exception_ptr(CreditLibraryLockError(CreditLibraryLockError::Stage::open, EISDIR,
                                                        "/home/ada/Metadati/.Globale e progetti.lock")),
         "the file “.Globale e progetti.lock” couldn't be opened: it isn't a regular file (alias or several names)"},
        // A shared file's own text is Italian: the user reads it in their language.
        {std::make_exception_ptr(ErroreFileComune::piùNuovo("/home/ada/Metadati/Globale e progetti.json", 9)),
         "“Globale e progetti.json” was saved by a newer Varnelt app: update this app before changing it. Nothing "
         "is lost."},
        {std::make_exception_ptr(
             ErroreFileComune::illeggibile("/home/ada/Metadati/Globale e progetti.json", "Input/output error")),
         "“Globale e progetti.json” is there but can't be read right now (Input/output error): it was left alone. "
         "Check the disk or its permissions and try again."},
        {std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category(), "write")),
         "not enough space on the disk"},
        {std::make_exception_ptr(std::system_error(EACCES, std::generic_category(), "open")),
         "the file is read-only or locked"},
        {std::make_exception_ptr(std::system_error(EIO, std::generic_category(), "read")),
         "write error: is the disk still connected?"},
        {std::make_exception_ptr(std::runtime_error("something else")), "something else"},
    };
}

}  // namespace

TEST(FailureText, givesOneReasonPerErrorKind) {
    // The expected texts are English, so this holds only while no other translation is installed;
    // the Italian test below puts English back before it ends.
    for (const auto& [error, text] : failureCases()) EXPECT_EQ(writeFailureText(error), text);
}

TEST(FieldCatalogue, groupsTitlesChoicesAndTokens) {
    std::vector<std::size_t> sizes;
    // A multiset keeps duplicates, so a field listed in two groups, or twice in one, shows up as a
    // count of 2.
    std::multiset<IPTCField> seen;
    for (const auto group : allFieldGroups()) {
        sizes.push_back(fields(group).size());
        seen.insert(fields(group).begin(), fields(group).end());
        // The raw value of a group must lead back to the same group.
        EXPECT_EQ(fieldGroupFromRaw(rawValue(group)), group);
    }
    // The sizes add up to 28. Together with the count of 1 per field below, this shows that the
    // groups split the fields without gaps or overlaps.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{6, 6, 3, 5, 8}));
    for (const auto field : allIPTCFields()) EXPECT_EQ(seen.count(field), 1u) << toText(field);
    EXPECT_FALSE(fieldGroupFromRaw("Rights"));
    EXPECT_EQ(sectionTitle(FieldGroup::credit), "Credit");
    // Wrapping the title in a string makes the comparison look at the characters and not at a
    // pointer.
    EXPECT_EQ(std::string(title(IPTCField::credit)), "Credit line");
    EXPECT_EQ(localizedTitle(IPTCField::personInImage), "People in the photo");

    // value() throws if the field has no choices, which ends the test here instead of reading an
    // empty optional.
    const auto mining = choices(IPTCField::dataMining).value();
    ASSERT_EQ(mining.size(), 7u);
    EXPECT_EQ(mining.front().uri, "http://ns.useplus.org/ldf/vocab/DMI-PROHIBITED-AIMLTRAINING");
    // This index and the one below also pin the order in which the choices are offered.
    EXPECT_EQ(choices(IPTCField::modelRelease).value().at(2).uri, "http://ns.useplus.org/ldf/vocab/MR-UMR");
    EXPECT_EQ(choices(IPTCField::propertyRelease).value().at(3).title, "Limited or incomplete");
    // A free-text field has no list at all, which isn't the same as an empty list.
    EXPECT_FALSE(choices(IPTCField::creator));

    struct Shown {
        IPTCField field;
        const char* value;
        const char* text;
    };
    for (const auto& c : std::vector<Shown>{
             {IPTCField::dataMining, "http://ns.useplus.org/ldf/vocab/DMI-ALLOWED", "Allowed"},
             {IPTCField::dataMining, "http://ns.useplus.org/ldf/vocab/dmi-allowed",
              "http://ns.useplus.org/ldf/vocab/dmi-allowed"},
             {IPTCField::dataMining, "DMI-ALLOWED", "DMI-ALLOWED"},
             {IPTCField::copyrightStatus, "True", "Protected by copyright"},
             {IPTCField::copyrightStatus, "False", "Public domain"},
             {IPTCField::copyrightStatus, "true", "true"},
             {IPTCField::copyrightStatus, "", ""},
             {IPTCField::creator, "True", "True"},
         })
        EXPECT_EQ(displayText(c.field, c.value), c.text) << c.value;
    // An empty value is a status of its own, unknown, whereas a value in the wrong case gives no
    // status.
    EXPECT_EQ(copyrightStatusFromRaw(""), CopyrightStatus::unknown);
    EXPECT_FALSE(copyrightStatusFromRaw("TRUE"));
    EXPECT_TRUE(isLongText(IPTCField::usageTerms));
    EXPECT_FALSE(isLongText(IPTCField::title));

    const auto& tokens = TokenCatalog::tokens();
    ASSERT_EQ(tokens.size(), 15u);
    EXPECT_EQ(tokens.front().code, "{anno}");
    EXPECT_EQ(tokens.back().code, "{totale}");
    // The accented letter is the single code point U+00E0. An "a" followed by a combining accent
    // looks the same but would not be equal.
    EXPECT_EQ(tokens[6].code, "{citt\u00e0}");
}

// The failure texts, the token names, the field titles, sections and choices are looked up
// through helpers lupdate cannot follow: each must still reach the Italian table.
TEST(FieldCatalogue, everyFailureAndTokenTextHasItsItalian) {
    // The same object serves both language switches: apply records the choice in it and start
    // reads it from there.
    MemoryUserDefaults defaults;
    AppLanguage::apply(AppLanguage::italian, defaults);
    // Nothing below means anything unless Italian is running, so the test stops here if another
    // language was started.
    ASSERT_EQ(AppLanguage::start(*QCoreApplication::instance(), defaults), "it");
    // The installed translators are found as children of the application. The list is used twice:
    // to query the tables, then to take them down.
    const QList<QTranslator*> translators = QCoreApplication::instance()->findChildren<QTranslator*>();
    const auto isTranslated = [&](const char* context, const char* english) {
        return std::any_of(translators.begin(), translators.end(), [&](const QTranslator* translator) {
            // translate returns an empty string when the table lacks the text. The usual lookup
            // would fall back to the English text and hide the gap.
            return !translator->translate(context, english).isEmpty();
        });
    };
    // The texts are gathered while Italian is active and checked after the switch back, so that
    // they can be compared with their English counterparts.
    std::vector<std::string> italianReasons;
    for (const auto& entry : failureCases()) italianReasons.push_back(writeFailureText(entry.first));
    for (const auto& token : TokenCatalog::tokens())
        EXPECT_TRUE(isTranslated("TokenCatalog", token.title)) << token.code;
    // The context has to be the one the title is looked up under; the right text under another
    // context would not be found.
    for (const auto field : allIPTCFields()) EXPECT_TRUE(isTranslated("CreditModel", title(field))) << toText(field);
    // Called once in each language; the titles come out in the same order, so the two lists can be
    // compared by index.
    const auto choiceTitles = [] {
        std::vector<std::string> out;
        for (const auto field : {IPTCField::dataMining, IPTCField::modelRelease, IPTCField::propertyRelease}) {
            // The named variable keeps the optional alive for the whole loop, as iterating
            // directly over the dereferenced temporary could leave the loop with a destroyed list.
            const auto listed = choices(field);
            for (const auto& choice : *listed) out.push_back(choice.title);
        }
        return out;
    };
    const std::vector<std::string> italianChoices = choiceTitles();
    // These two are looked up now for the same reason: after the switch the calls would answer in
    // English.
    const std::string italianSection = sectionTitle(FieldGroup::licensing);
    const std::string italianStatus = statusName(CopyrightStatus::protected_);
    for (const QTranslator* translator : translators) {
        // removeTranslator takes a non-const pointer, hence the cast. Without the removal Italian
        // would go on answering for the rest of the process. From here on isTranslated must not be
        // called, because it would follow deleted pointers.
        QCoreApplication::removeTranslator(const_cast<QTranslator*>(translator));
        delete translator;
    }
    // The application object is shared by the tests of this process, so English is restored before
    // the checks, where a failed ASSERT could end the test early.
    AppLanguage::apply(AppLanguage::english, defaults);
    AppLanguage::start(*QCoreApplication::instance(), defaults);

    const auto cases = failureCases();
    // Equal lengths make it valid to use one index for both lists.
    ASSERT_EQ(italianReasons.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].second == "something else") continue;  // a foreign error's own text
        // An Italian text equal to the English one means the lookup fell back because the table
        // has no entry.
        EXPECT_NE(italianReasons[i], cases[i].second);
        EXPECT_FALSE(italianReasons[i].empty()) << cases[i].second;
    }
    // The fourth row from the end is the ENOSPC error: after it come EACCES, EIO and the foreign
    // error. A row added after it shifts this index.
    EXPECT_EQ(italianReasons[cases.size() - 4], "spazio insufficiente sul disco");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Both rows with this reason are compared, the photo's error and the one raised when a new
        // file can't keep its owner.
        if (cases[i].second != kAnotherOwner) continue;
        EXPECT_EQ(italianReasons[i],
                  "il file appartiene a un altro utente o a un gruppo di cui non fai parte: "
                  "chiedi al proprietario o a un amministratore");
    }
    // Searching by the start of the English text makes this check independent of the row's
    // position.
    const auto openForWriting = std::find_if(cases.begin(), cases.end(), [](const auto& c) {
        return c.second.starts_with("open for writing in another program");
    });
    // Must hold before the subtraction below, which would otherwise give an index past the last
    // reason.
    ASSERT_NE(openForWriting, cases.end());
    EXPECT_EQ(italianReasons[static_cast<std::size_t>(openForWriting - cases.begin())],
              "aperta in scrittura da un altro programma: chiudila lì e applica di nuovo");
    // The second call runs after the switch, so it yields the English titles.
    const std::vector<std::string> englishChoices = choiceTitles();
    ASSERT_EQ(italianChoices.size(), englishChoices.size());
    for (std::size_t i = 0; i < englishChoices.size(); ++i) EXPECT_NE(italianChoices[i], englishChoices[i]);
    // The first title is that of the first dataMining choice and the last that of the last
    // propertyRelease choice, following the order of the fields in choiceTitles.
    EXPECT_EQ(italianChoices.front(), "Nessun addestramento IA");
    EXPECT_EQ(italianChoices.back(), "Limitate o incomplete");
    EXPECT_EQ(italianSection, "Licenze e IA");
    EXPECT_EQ(italianStatus, "Protetto da copyright");
}
