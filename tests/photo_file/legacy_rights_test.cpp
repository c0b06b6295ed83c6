#include "photo_file/legacy_rights.hpp"

#include <gtest/gtest.h>

#include "photo_file/builders.hpp"
#include "photo_file/exif_block.hpp"

namespace varnelt {
namespace {

using test::ByteVector;
using test::TiffWriter;

constexpr std::uint16_t kArtist = LegacyRights::kArtistTag;
constexpr std::uint16_t kCopyright = LegacyRights::kCopyrightTag;

// Builds a TIFF entry of type 2 (ASCII) with zeros up to count. The view carries no terminator, so
// count must exceed the text length for the value to end in a zero; a smaller count cuts the text.
TiffWriter::Tag ascii(std::uint16_t tag, std::string_view text, std::size_t count) {
    ByteVector v(text.begin(), text.end());
    v.resize(count, 0);
    return {tag, 2, static_cast<std::uint32_t>(count), v};
}

// A JPEG whose Exif IFD0 holds the given tags.
ByteVector exifJpeg(const std::vector<TiffWriter::Tag>& tags, bool big = true) {
    TiffWriter w(big);
    auto ifd = w.ifd(tags);
    w.setFirstIFD(ifd.offset);
    // The length 6 is spelled out because a string built from the bare literal would stop at its
    // first zero byte and lose the two zeros that close the Exif header.
    return test::jpeg(
        {{0xE0, test::jfifPayload()}, {0xE1, test::concat({test::bytesOf(std::string("Exif\0\0", 6)), w.data})}});
}

// An absent tag and a tag with no bytes both come back empty, so callers compare with a padded,
// non-empty value.
ByteVector valueOf(const ByteVector& photo, std::uint16_t tag) {
    auto values = LegacyRights::exifSnapshot(photo, std::vector<std::uint16_t>{tag});
    return values.empty() ? ByteVector{} : values.front().bytes;
}

ByteVector padded(std::string_view text, std::size_t count) {
    ByteVector v(text.begin(), text.end());
    v.resize(count, 0);
    return v;
}

TEST(LegacyRights, overwritesArtistInPlaceWhileOneZeroByteStays) {
    // Room is counted in bytes, not letters: the last name has 10 letters but takes 12 bytes in
    // UTF-8, leaving 8 of the 20 as zeros.
    struct Case {
        std::string text;
        bool fits;
    } cases[] = {
        {"ABCDEFGHIJKL", true},         // 12 letters: 8 zero bytes follow
        {std::string(19, 'x'), true},   // one zero byte remains
        {std::string(20, 'x'), false},  // no room for the terminating zero
        {"", true},                     // clearing fills the tag with zeros
        {"Zoë Ørsted", true},
    };
    for (bool big : {true, false}) {
        for (const auto& c : cases) {
            auto photo = exifJpeg({ascii(kArtist, "Old Name", 20)}, big);
            const auto before = photo;
            auto tooShort = LegacyRights::writeExifStrings({{kArtist, c.text}}, photo);
            ASSERT_EQ(photo.size(), before.size());
            if (c.fits) {
                EXPECT_TRUE(tooShort.empty()) << c.text;
                EXPECT_EQ(valueOf(photo, kArtist), padded(c.text, 20)) << c.text;
                EXPECT_EQ(LegacyRights::exifText(valueOf(photo, kArtist)), c.text);
            } else {
                EXPECT_EQ(tooShort, std::vector<std::uint16_t>{kArtist});
                // A text that doesn't fit is not shortened: the tag is reported and the old value
                // stays whole.
                EXPECT_EQ(photo, before);
            }
        }
    }
}

TEST(LegacyRights, keepsTheEditorPartOfACopyright) {
    ByteVector value = test::bytesOf(std::string("Abc\0Editor\0", 11));
    auto photo = exifJpeg({{kCopyright, 2, 11, value}});
    EXPECT_TRUE(LegacyRights::writeExifStrings({{kCopyright, "Xyz"}}, photo).empty());
    EXPECT_EQ(valueOf(photo, kCopyright), test::bytesOf(std::string("Xyz\0Editor\0", 11)));
    EXPECT_EQ(LegacyRights::exifText(valueOf(photo, kCopyright)), "Xyz");

    // Without an editor part only the new text and padding are written.
    auto plain = exifJpeg({ascii(kCopyright, "Abc", 11)});
    LegacyRights::writeExifStrings({{kCopyright, "Xyz"}}, plain);
    EXPECT_EQ(valueOf(plain, kCopyright), padded("Xyz", 11));

    // The editor part counts against the room.
    auto tight = exifJpeg({{kCopyright, 2, 11, value}});
    // Four letters need 4 + 1 + 6 + 1 = 12 bytes, one more than the tag has. Without the editor
    // part the same text would fit easily.
    EXPECT_EQ(LegacyRights::writeExifStrings({{kCopyright, "Abcd"}}, tight), std::vector<std::uint16_t>{kCopyright});
}

TEST(LegacyRights, passesOverTagsThatCannotTakeText) {
    auto noArtist = exifJpeg({ascii(kCopyright, "C", 8)});
    auto before = noArtist;
    // An empty result means only that no tag was too short, not that the text was written. The
    // byte comparison is what shows that the tag was skipped and not added.
    EXPECT_TRUE(LegacyRights::writeExifStrings({{kArtist, "Anna"}}, noArtist).empty());
    EXPECT_EQ(noArtist, before);

    // Twelve bytes would hold the new text, so only type 7 (UNDEFINED) in place of ASCII makes the
    // write pass over this tag.
    auto notAscii = exifJpeg({{kArtist, 7, 12, ByteVector(12, 'a')}});
    before = notAscii;
    EXPECT_TRUE(LegacyRights::writeExifStrings({{kArtist, "Anna"}}, notAscii).empty());
    EXPECT_EQ(notAscii, before);

    // A count of zero has no room even for a terminator, yet it is treated like a missing tag and
    // not reported as too short.
    auto empty = exifJpeg({{kArtist, 2, 0, {}}});
    before = empty;
    EXPECT_TRUE(LegacyRights::writeExifStrings({{kArtist, "Anna"}}, empty).empty());
    EXPECT_EQ(empty, before);

    ByteVector noExif = test::jpeg({{0xE0, test::jfifPayload()}});
    before = noExif;
    EXPECT_TRUE(LegacyRights::writeExifStrings({{kArtist, "Anna"}}, noExif).empty());
    EXPECT_TRUE(LegacyRights::exifSnapshot(noExif, std::vector<std::uint16_t>{kArtist}).empty());
    EXPECT_EQ(noExif, before);
}

TEST(LegacyRights, refusesAnArtistThatPointsOutsideTheExifSegment) {
    // The value offset points past the Exif segment into the scan data behind it.
    TiffWriter w(true);
    auto ifd = w.ifd({{kArtist, 2, 40, ByteVector(40, 'a')}});
    w.setFirstIFD(ifd.offset);
    // A 40-byte value doesn't fit in the entry's four value bytes, so the field at +8, after tag,
    // type and count, holds an offset. It is moved to 30 bytes past the end of the TIFF data.
    w.set32(ifd.entryAt[0] + 8, static_cast<std::uint32_t>(w.data.size() + 30));
    auto photo = test::jpeg({{0xE1, test::concat({test::bytesOf(std::string("Exif\0\0", 6)), w.data})}});
    const auto before = photo;
    try {
        LegacyRights::writeExifStrings({{kArtist, "Anna"}}, photo);
        FAIL() << "written";
    } catch (const PhotoFileError& e) {
        EXPECT_EQ(e, PhotoFileError::malformed("EXIF che punta fuori dal suo segmento"));
    }
    EXPECT_EQ(photo, before);
    // The saved value has the tag's own 40 bytes, so a difference in size can't be what stops the
    // restore.
    EXPECT_THROW(LegacyRights::restoreExif({{kArtist, ByteVector(40, 'b')}}, photo), PhotoFileError);
}

TEST(LegacyRights, writesInsideATIFFFileWithoutMovingAByte) {
    TiffWriter w(false);
    // The artist text written below takes 23 bytes, so 24 leaves exactly the one zero that is
    // required.
    auto ifd = w.ifd({w.longTag(256, {4}), ascii(kArtist, "Someone", 24), ascii(kCopyright, "(c)", 30)});
    w.setFirstIFD(ifd.offset);
    auto photo = w.data;
    auto tooShort =
        LegacyRights::writeExifStrings({{kArtist, "Anna Rossi; Bruno Verdi"}, {kCopyright, "© 2024"}}, photo);
    EXPECT_TRUE(tooShort.empty());
    EXPECT_EQ(photo.size(), w.data.size());
    auto values = LegacyRights::exifSnapshot(photo, std::vector<std::uint16_t>{kArtist, kCopyright});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(LegacyRights::exifText(values[0].bytes), "Anna Rossi; Bruno Verdi");
    EXPECT_EQ(LegacyRights::exifText(values[1].bytes), "© 2024");
}

TEST(LegacyRights, readsTheTextBeforeTheFirstZeroTrimmedOfBlanksOnly) {
    EXPECT_EQ(LegacyRights::exifText(test::bytesOf(std::string(" \tAnna \0junk", 12))), "Anna");
    EXPECT_EQ(LegacyRights::exifText(test::bytesOf("no zero")), "no zero");
    EXPECT_EQ(LegacyRights::exifText(test::bytesOf("line\n")), "line\n");
    // A byte that is not valid UTF-8 becomes U+FFFD, three bytes long. The expected literal is
    // split because a "b" right after \xBD would be read as another hex digit.
    EXPECT_EQ(LegacyRights::exifText(ByteVector{'a', 0xFF, 'b', 0}),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(LegacyRights, snapshotsOnlyASCIITagsInTheOrderAsked) {
    auto photo = exifJpeg({ascii(kArtist, "Anna", 8), {kCopyright, 7, 4, ByteVector(4, 'c')}});
    auto values = LegacyRights::exifSnapshot(photo, std::vector<std::uint16_t>{kArtist, kCopyright});
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], (EmbeddedSnapshot::ExifValue{kArtist, padded("Anna", 8)}));
}

TEST(LegacyRights, restoresSavedBytesOnlyIntoATagOfTheSameSize) {
    auto photo = exifJpeg({ascii(kArtist, "Anna", 20), ascii(kCopyright, "(c)", 10)});
    const auto before = photo;
    auto saved = LegacyRights::exifSnapshot(photo, std::vector<std::uint16_t>{kArtist, kCopyright});
    LegacyRights::writeExifStrings({{kArtist, "Bruno"}, {kCopyright, "(c) B"}}, photo);
    // Makes sure the write changed something; otherwise the comparison after the restore would
    // prove nothing.
    ASSERT_NE(photo, before);
    LegacyRights::restoreExif(saved, photo);
    EXPECT_EQ(photo, before);

    // The 20 saved bytes would fit into 24, but the sizes must be equal. The 315 in the expected
    // message is the artist's tag number.
    auto wider = exifJpeg({ascii(kArtist, "Anna", 24)});
    try {
        LegacyRights::restoreExif({{kArtist, padded("Anna", 20)}}, wider);
        FAIL() << "restored";
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::verificationFailed("EXIF 315 non si rimette")); }
    // A restore throws when the tag is gone, whereas writeExifStrings silently passes over a
    // missing one.
    auto none = exifJpeg({ascii(kCopyright, "C", 8)});
    EXPECT_THROW(LegacyRights::restoreExif({{kArtist, padded("Anna", 20)}}, none), PhotoFileError);
}

}  // namespace
}  // namespace varnelt
