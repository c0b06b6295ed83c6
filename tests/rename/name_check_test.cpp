/*
 * Tests which errors NameCheck::check reports for a name, when two NameKey values are equal, and
 * which indexes BatchOrder::order returns for a batch. The first two compare values directly. The
 * last builds its batch through a helper that sets a name, an optional capture hour and metadata.
 * Name order follows the collation set by pinned_locale.hpp, so that include must stay although no
 * line here refers to it.
 */
#include "rename/name_check.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "pinned_locale.hpp"
#include "rename/batch_order.hpp"

namespace varnelt {
namespace {

using E = NameError;

TEST(NameCheck, reportsEmptyHiddenRefusedCharactersAndLengthInBytes) {
    struct Case {
        FileName name;
        std::vector<NameError> errors;
    };
    const std::string e255 = std::string(251, 'a') + ".jpg";  // 255 bytes in all
    const std::vector<Case> cases = {
        {{"", ""}, {E::empty()}},
        {{"", "jpg"}, {E::startsWithDot()}},
        {{".a:b", ""}, {E::startsWithDot(), E::invalidCharacters()}},
        {{"a/b", "jpg"}, {E::invalidCharacters()}},
        {{"a\tb", "jpg"}, {E::invalidCharacters()}},
        {{"a\nb", "jpg"}, {E::invalidCharacters()}},
        {{"a\u0085b", "jpg"}, {E::invalidCharacters()}},  // C1 control NEL
        {{"a?*|\\\"<>b", "jpg"}, {}},
        {{"a:b", "jp/g"}, {E::invalidCharacters()}},  // once, however many
        {{std::string(251, 'a'), "jpg"}, {}},
        {{std::string(252, 'a'), "jpg"}, {E::tooLong(256)}},
        {{"", std::string(256, 'x')}, {E::startsWithDot(), E::tooLong(257)}},
    };
    // Errors compare as ordered lists, so ".a:b" must report the leading dot before the invalid
    // character.
    for (const auto& c : cases) EXPECT_EQ(NameCheck::check(c.name), c.errors) << c.name.fullName();
    std::string accents;
    for (int i = 0; i < 128; ++i) accents += "\u00E9";
    EXPECT_EQ(NameCheck::check({accents, ""}), std::vector{E::tooLong(256)});  // 128 characters, 256 bytes
    // Ties the limit to the table: a base of 251 bytes plus ".jpg" is the longest name accepted,
    // and 252 gives tooLong(256).
    EXPECT_EQ(e255.size(), NameCheck::maxBytes);
    EXPECT_NE(E::tooLong(256), E::tooLong(257));
    // These errors treat composed and decomposed spellings as one name but keep case apart,
    // whereas NameKey folds both.
    EXPECT_EQ(E::existingFile("Caf\u00E9"), E::existingFile("Cafe\u0301"));
    EXPECT_NE(E::existingFile("a"), E::existingFile("A"));
}

TEST(NameKey, foldsCaseAndCompositionButKeepsAccentsAndWidths) {
    EXPECT_EQ(NameKey::of("Photo.JPG"), NameKey::of("photo.jpg"));
    EXPECT_EQ(NameKey::of("Caf\u00E9.jpg"), NameKey::of("CAFE\u0301.JPG"));
    EXPECT_EQ(NameKey::of("Stra\u00DFe"), NameKey::of("STRASSE"));  // full folding, without a locale
    EXPECT_NE(NameKey::of("caf\u00E9"), NameKey::of("cafe"));
    EXPECT_NE(NameKey::of("\uFF21"), NameKey::of("a"));  // a full-width A stays itself
    EXPECT_EQ(std::hash<NameKey>{}(NameKey::of("A")), std::hash<NameKey>{}(NameKey::of("a")));
}

// Without an hour the subject has no shot time; with 9 it was shot at 09:00 on 1 June 2024.
RenameSubject subject(std::string name, std::optional<int> hour = std::nullopt, Metadata metadata = {}) {
    std::optional<Instant> shot;
    if (hour) shot = Instant(std::chrono::sys_days(std::chrono::year(2024) / 6 / 1) + std::chrono::hours(*hour));
    return RenameSubject(FileName::parse(name), "/f", shot, std::nullopt, std::nullopt, std::move(metadata));
}

TEST(BatchOrder, ordersByNameAsAFileBrowserAndByCaptureTimeWithTiesInGivenOrder) {
    const Instant noon = Instant(std::chrono::sys_days(std::chrono::year(2024) / 6 / 1) + std::chrono::hours(12));
    const std::vector<RenameSubject> batch = {
        subject("IMG_10.jpg", 9),
        subject("img_3.jpg"),  // undated
        subject("IMG_2.jpg", 9),
        subject("IMG_2.JPG"),                                                                // same name but for case
        subject("b.jpg", std::nullopt, {{MetadataKey::date, MetadataValue::date(noon)}}),    // dated by metadata
        subject("a.jpg", std::nullopt, {{MetadataKey::date, MetadataValue::text("noon")}}),  // a text is no date
        subject("z.jpg", 8),
    };
    using V = std::vector<std::size_t>;
    EXPECT_EQ(BatchOrder::order(batch, BatchOrder::asGiven), (V{0, 1, 2, 3, 4, 5, 6}));
    // Digits compare as numbers, so 2 comes before 3 and 10; indexes 2 and 3 differ only in case
    // and keep their given order.
    EXPECT_EQ(BatchOrder::order(batch, BatchOrder::name), (V{5, 4, 2, 3, 1, 0, 6}));
    // Equal times fall back to name order: at 09:00 IMG_2 (index 2) precedes IMG_10 (index 0).
    // Undated subjects come last, also by name: 5, 3, 1.
    EXPECT_EQ(BatchOrder::order(batch, BatchOrder::captureTime), (V{6, 2, 0, 4, 5, 3, 1}));
    EXPECT_TRUE(BatchOrder::order({}, BatchOrder::name).empty());
}

}  // namespace
}  // namespace varnelt
