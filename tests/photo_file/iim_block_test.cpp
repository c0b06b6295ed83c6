/*
 * Builds small JPEGs in memory and checks how the IIM block in their APP13 segment is parsed,
 * rewritten and restored. The helpers nest: data sets go into resource 1028, resources behind the
 * Photoshop signature, and that payload into a JPEG. rewriteIIM edits the photo it is given and
 * returns an outcome, so tests that need the old bytes copy the photo first. Results are mostly
 * read back through the parser, as data sets, while skipped and untouched outcomes are compared
 * byte for byte.
 */
#include "photo_file/iim_block.hpp"

#include <gtest/gtest.h>

#include "photo_file/builders.hpp"
#include "platform/digest.hpp"

namespace varnelt {
namespace {

using test::ByteVector;
using Outcome = LegacyRights::IIMOutcome;

// The header is five bytes: 0x1C, record, number and a big-endian 16-bit length. ds(2, 80, "Anna")
// is therefore 9 bytes long. Values must stay under 32768 bytes, because the top bit of the length
// marks the extended form.
ByteVector ds(std::uint8_t record, std::uint8_t number, std::string_view value) {
    ByteVector out = {0x1C, record, number};
    test::appendBE16(out, static_cast<std::uint32_t>(value.size()));
    test::appendText(out, value);
    return out;
}

const std::string kUTF8(LegacyRights::kUTF8CharacterSet);
// The explicit length is needed: the first byte is NUL, and without it the string would be empty.
const std::string kVersion("\x00\x04", 2);

// The default name is an empty one, a zero length byte and its pad. The bytes come from the same
// writer the library uses, so a round trip checks parser and writer against each other.
ByteVector resource(std::uint16_t id, const ByteVector& data, ByteVector name = {0, 0}) {
    return LegacyRights::resourceBytes(id, name, data);
}

ByteVector app13(std::initializer_list<ByteVector> resources) {
    ByteVector out = test::bytesOf(LegacyRights::photoshopSignature);
    for (const auto& r : resources) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// A JPEG with JFIF, then the APP13 payload, then an APP2 of 30 bytes.
ByteVector photoWith(const ByteVector& payload) {
    return test::jpeg({{0xE0, test::jfifPayload()}, {0xED, payload}, {0xE2, ByteVector(30, 7)}});
}

ByteVector photoWithIIM(std::initializer_list<ByteVector> sets) {
    return photoWith(app13({resource(1028, test::concat(sets))}));
}

// Gives an empty list both when there is no IIM segment and when no resource is 1028, so a
// non-empty expectation also proves that the block is still there.
std::vector<LegacyRights::DataSet> dataSetsOf(const ByteVector& photo) {
    auto segment = LegacyRights::readIIM(photo);
    if (!segment) return {};
    auto payload = *segment->bytes.view(segment->payloadStart(), segment->payloadLength());
    for (const auto& r : LegacyRights::parseResources(payload))
        if (r.id == 1028) return LegacyRights::parseDataSets(r.data);
    return {};
}

LegacyRights::DataSet set(std::uint8_t record, std::uint8_t number, std::string_view value) {
    return {record, number, ByteVector(value.begin(), value.end())};
}

IPTCPatch patchOf(IPTCValues values, std::vector<std::string> add = {}, std::vector<std::string> remove = {}) {
    return IPTCPatch(std::move(values), std::move(add), std::move(remove));
}

TEST(IIMBlock, parsesResourcesWithNamesAndPadBytes) {
    ByteVector named = {3, 'a', 'b', 'c'};
    // Both data blocks have an odd length, 3 and 9 bytes. The second resource is found only if the
    // pad byte after the first is skipped, and the pad must not show up in the parsed data.
    auto payload = app13({resource(1000, {1, 2, 3}), resource(1028, ds(2, 80, "Anna"), named)});
    payload.insert(payload.end(), {'x', 'y', 'z'});  // fewer than 12 stray bytes end the list
    auto resources = LegacyRights::parseResources(payload);
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0], (LegacyRights::Resource{1000, {0, 0}, {1, 2, 3}}));
    EXPECT_EQ(resources[1], (LegacyRights::Resource{1028, named, ds(2, 80, "Anna")}));
    EXPECT_TRUE(LegacyRights::parseResources(app13({})).empty());
    EXPECT_TRUE(LegacyRights::parseResources(ByteVector{}).empty());
}

TEST(IIMBlock, refusesResourcesThatLeaveThePayload) {
    auto wrongSignature = app13({resource(1028, ds(2, 80, "A"))});
    // The signature takes 14 bytes, so this turns the first resource's "8BIM" into "8BIX".
    wrongSignature[14 + 3] = 'X';
    auto sizePastEnd = app13({});
    test::appendText(sizePastEnd, "8BIM");
    // The name claims 9 bytes and 6 follow. With "8BIM" the resource is 13 bytes long, enough not
    // to be passed over as stray bytes at the end.
    sizePastEnd.insert(sizePastEnd.end(), {0x04, 0x04, 9, 'n', 'a', 'm', 'e', 0, 0});  // name runs past the end
    auto dataPastEnd = app13({resource(1028, ByteVector(40, 1))});
    // The resource still declares 40 bytes of data, but 30 are left.
    dataPastEnd.resize(dataPastEnd.size() - 10);
    struct Case {
        ByteVector payload;
        std::string why;
    } cases[] = {
        {wrongSignature, "risorsa 8BIM"}, {sizePastEnd, "risorsa 8BIM"}, {dataPastEnd, "risorsa 8BIM troppo lunga"}};
    for (const auto& c : cases) {
        try {
            LegacyRights::parseResources(c.payload);
            ADD_FAILURE() << c.why;
        } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::malformed(c.why)); }
    }
}

TEST(IIMBlock, parsesDataSetsAndRefusesBrokenOnes) {
    // Trailing zero bytes count as padding and end the list, while another byte in place of 0x1C,
    // as in the first case below, is an error.
    auto padded = test::concat({ds(1, 90, kUTF8), ds(2, 80, "Anna"), ByteVector(7, 0)});
    EXPECT_EQ(LegacyRights::parseDataSets(padded),
              (std::vector<LegacyRights::DataSet>{set(1, 90, kUTF8), set(2, 80, "Anna")}));
    // The length 0x8004 has its top bit set: the real length, 8, stands in the next four bytes.
    // This form is refused as unsafe, not as malformed, even after a good data set.
    auto extended = test::concat({ds(2, 80, "A"), ByteVector{0x1C, 2, 120, 0x80, 4, 0, 0, 0, 8}});
    auto tooLong = ds(2, 120, "caption");
    tooLong.pop_back();
    struct Case {
        ByteVector data;
        PhotoFileError error;
    } cases[] = {
        {ByteVector{0x1D, 2, 80, 0, 0}, PhotoFileError::malformed("IIM a 0")},
        {test::concat({ds(2, 80, "Anna"), ByteVector{0x1C, 2, 5}}), PhotoFileError::malformed("IIM a 9")},
        {extended, PhotoFileError::unsafe("IIM con lunghezza estesa")},
        {tooLong, PhotoFileError::malformed("IIM troppo lungo")},
    };
    // The number in a message is the offset of the broken data set: 9 is the size of the "Anna"
    // set before it.
    for (const auto& c : cases) {
        try {
            LegacyRights::parseDataSets(c.data);
            ADD_FAILURE() << c.error.what();
        } catch (const PhotoFileError& e) { EXPECT_EQ(e, c.error); }
    }
}

TEST(IIMBlock, clipsAtWholeCharacters) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
    // The limit counts bytes, but the cut falls between characters as a reader sees them. With a
    // limit of 10, "ab" plus the first emoji and its joiner would fit in 9 bytes, yet 2 are kept.
    // With a limit of 2, the "e" alone would fit, but its accent needs two more bytes, so nothing
    // is kept.
    struct Case {
        std::string text;
        std::int64_t limit;
        std::size_t kept;
    } cases[] = {
        {"short", 32, 5},
        {std::string(2500, 'a'), 2000, 2000},
        {std::string(1999, 'a') + "è", 2000, 1999},  // the 2000th byte is inside a two-byte letter
        {"ab" + family, 10, 2},                      // a ZWJ family is never split
        {"ab" + family, 20, 20},
        {"e\xCC\x81"
         "f",
         2, 0},  // nor a letter from its combining accent
    };
    for (const auto& c : cases) {
        auto clipped = LegacyRights::clip(c.text, c.limit);
        EXPECT_EQ(clipped.size(), c.kept) << c.text.substr(0, 20);
        EXPECT_EQ(test::textOf(clipped), c.text.substr(0, c.kept));
    }
}

TEST(IIMBlock, writesUTF8OnlyWhereTheBlockDeclaresItOrCanBeginTo) {
    // Declared: accents go in.
    auto declared = photoWithIIM({ds(1, 90, kUTF8), ds(2, 80, "Old")});
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "Zoë"}}), declared), Outcome::rewritten());
    EXPECT_EQ(dataSetsOf(declared), (std::vector<LegacyRights::DataSet>{set(1, 90, kUTF8), set(2, 80, "Zoë")}));

    // Undeclared and plain ASCII: the declaration goes in after the record-1 datasets.
    auto plain = photoWithIIM({ds(1, 0, kVersion), ds(2, 0, kVersion), ds(2, 90, "Genova")});
    // The new 1:90 lands between 1:0 and 2:0, which keeps the records in order, and the caption
    // the block lacked goes last.
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::caption, "Città"}}), plain), Outcome::rewritten());
    EXPECT_EQ(dataSetsOf(plain),
              (std::vector<LegacyRights::DataSet>{set(1, 0, kVersion), set(1, 90, kUTF8), set(2, 0, kVersion),
                                                  set(2, 90, "Genova"), set(2, 120, "Città")}));
    // An accented keyword alone is enough to declare it.
    auto keyworded = photoWithIIM({ds(2, 25, "mare")});
    // With no record-1 data set to follow, the declaration becomes the first one.
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({}, {"città"}), keyworded), Outcome::rewritten());
    EXPECT_EQ(dataSetsOf(keyworded),
              (std::vector<LegacyRights::DataSet>{set(1, 90, kUTF8), set(2, 25, "mare"), set(2, 25, "città")}));

    // Undeclared with accents already inside, or another declaration: left alone.
    auto legacy = photoWithIIM({ds(2, 90, "M\xFCnchen")});
    auto other = photoWithIIM({ds(1, 90, "\x1B-A"), ds(2, 80, "Old")});
    struct Case {
        ByteVector photo;
        std::string reason;
    } skips[] = {{legacy, "IIM senza codifica con lettere accentate"}, {other, "IIM in un'altra codifica"}};
    // The new value is plain ASCII, so the refusal comes from what the block already holds. The
    // loop takes references because rewriteIIM works on the photo itself.
    for (auto& c : skips) {
        const auto before = c.photo;
        EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "Anna"}}), c.photo),
                  Outcome::skipped(c.reason));
        EXPECT_EQ(c.photo, before);
    }
}

TEST(IIMBlock, replacesEveryDataSetOfAFieldAtTheFirstOnesPlace) {
    // The new creator takes the place of "A", between 2:5 and 2:90, and "B" disappears. Blanks and
    // line breaks around the value are trimmed.
    auto photo = photoWithIIM({ds(2, 5, "T"), ds(2, 80, "A"), ds(2, 90, "C"), ds(2, 80, "B")});
    auto cleared = photo;
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "  Anna Rossi\n"}}), photo), Outcome::rewritten());
    EXPECT_EQ(dataSetsOf(photo),
              (std::vector<LegacyRights::DataSet>{set(2, 5, "T"), set(2, 80, "Anna Rossi"), set(2, 90, "C")}));
    // A value that is blank after trimming deletes the field, both of its data sets included.
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, " "}}), cleared), Outcome::rewritten());
    EXPECT_EQ(dataSetsOf(cleared), (std::vector<LegacyRights::DataSet>{set(2, 5, "T"), set(2, 90, "C")}));

    // A field the block lacks goes at the end; a value longer than its limit goes in cut.
    auto grown = photoWithIIM({ds(2, 5, "T")});
    // The city is cut from 40 to 32 bytes. The email leaves no data set behind and does not stop
    // the city from being written.
    LegacyRights::rewriteIIM(patchOf({{IPTCField::city, std::string(40, 'c')}, {IPTCField::email, "a@b"}}), grown);
    EXPECT_EQ(dataSetsOf(grown),
              (std::vector<LegacyRights::DataSet>{set(2, 5, "T"), set(2, 90, std::string(32, 'c'))}));
}

TEST(IIMBlock, addsAndRemovesKeywordsInPlace) {
    const std::string longWord(70, 'k');
    auto photo = photoWithIIM({ds(2, 25, "sea"), ds(2, 25, "boat"), ds(2, 90, "Genova")});
    // "sea" is already there and the second "harbour" repeats the first, so two keywords are
    // added, after the last existing one and before 2:90. The 70-byte word is stored as 64.
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({}, {"harbour", "sea", "harbour", longWord}), photo),
              Outcome::rewritten());
    EXPECT_EQ(dataSetsOf(photo),
              (std::vector<LegacyRights::DataSet>{set(2, 25, "sea"), set(2, 25, "boat"), set(2, 25, "harbour"),
                                                  set(2, 25, longWord.substr(0, 64)), set(2, 90, "Genova")}));
    // Removal has to cut the word to 64 bytes too, or the full 70 would never match what was
    // stored.
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({}, {}, {longWord, "sea"}), photo), Outcome::rewritten());
    EXPECT_EQ(dataSetsOf(photo),
              (std::vector<LegacyRights::DataSet>{set(2, 25, "boat"), set(2, 25, "harbour"), set(2, 90, "Genova")}));

    const auto before = photo;
    // The city is the same, "boat" is present and "absent" is not, so nothing would change and the
    // outcome is untouched, not rewritten.
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::city, "Genova"}}, {"boat"}, {"absent"}), photo),
              Outcome::untouched());
    EXPECT_EQ(photo, before);
}

TEST(IIMBlock, refreshesTheDigestResourceOnlyWhereThereIsOne) {
    auto data = ds(2, 80, "Old");
    auto oldDigest = digest::md5(data);
    // Resource 1061 holds the MD5 of the data in 1028. It has to follow a rewrite, or it would
    // describe the old block.
    auto withDigest =
        photoWith(app13({resource(1028, data), resource(1061, ByteVector(oldDigest.begin(), oldDigest.end()))}));
    ASSERT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "New"}}), withDigest), Outcome::rewritten());
    auto segment = LegacyRights::readIIM(withDigest);
    auto resources =
        LegacyRights::parseResources(*segment->bytes.view(segment->payloadStart(), segment->payloadLength()));
    ASSERT_EQ(resources.size(), 2u);
    auto fresh = digest::md5(resources[0].data);
    EXPECT_EQ(resources[0].data, ds(2, 80, "New"));
    EXPECT_EQ(resources[1].data, ByteVector(fresh.begin(), fresh.end()));

    auto without = photoWith(app13({resource(1000, {1}), resource(1028, data)}));
    LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "New"}}), without);
    segment = LegacyRights::readIIM(without);
    resources = LegacyRights::parseResources(*segment->bytes.view(segment->payloadStart(), segment->payloadLength()));
    // Still two resources: no 1061 was added, and the unrelated 1000 keeps its place and content.
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0], (LegacyRights::Resource{1000, {0, 0}, {1}}));
}

TEST(IIMBlock, leavesABlockThatWouldPassOneSegment) {
    // These two sets take 60010 bytes with their headers, which still fits the 16-bit length of a
    // JPEG segment.
    auto photo = photoWithIIM({ds(2, 120, std::string(30000, 'a')), ds(2, 116, std::string(30000, 'b'))});
    const auto before = photo;
    auto patch = patchOf({}, {});
    // Each keyword is 64 bytes, exactly the limit, so none is cut and the numbers keep them
    // distinct. With headers they add 6900 bytes, for 66910 in all, past 65535.
    for (int i = 0; i < 100; ++i) patch.addKeywords.push_back(std::string(60, 'k') + std::to_string(1000 + i));
    EXPECT_EQ(LegacyRights::rewriteIIM(patch, photo), Outcome::skipped("IIM oltre i 64 KB di un segmento"));
    EXPECT_EQ(photo, before);
}

TEST(IIMBlock, keepsAnMPFIndexBeforeTheBlockFromMoving) {
    auto mpf = test::withSignature(std::string_view("MPF\0", 4), std::string_view("MM\0\x2A\0\0\0\x08", 8));
    auto payload = app13({resource(1028, ds(2, 80, "Anna"))});
    auto mpfFirst = test::jpeg({{0xE2, mpf}, {0xED, payload}});
    auto sameLength = mpfFirst;
    // Offsets in an MPF index count from its own header, so growth in a segment after it would
    // shift the images it points to. "Bice" is as long as "Anna" and moves nothing; "Annalisa"
    // would.
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "Bice"}}), sameLength), Outcome::rewritten());
    EXPECT_EQ(LegacyRights::iimFields(sameLength)->value(IPTCField::creator), "Bice");
    auto longer = mpfFirst;
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "Annalisa"}}), longer),
              Outcome::skipped("IIM dopo l'MPF"));
    EXPECT_EQ(longer, mpfFirst);

    // With the block first, the index and the data after it move together, so the same longer
    // value is accepted.
    auto mpfAfter = test::jpeg({{0xED, payload}, {0xE2, mpf}});
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "Annalisa"}}), mpfAfter), Outcome::rewritten());
    EXPECT_EQ(LegacyRights::iimFields(mpfAfter)->value(IPTCField::creator), "Annalisa");
}

TEST(IIMBlock, givesUpOnABlockSpreadOverTwoSegments) {
    auto payload = app13({resource(1028, ds(2, 80, "Anna"))});
    auto photo = test::jpeg({{0xED, payload}, {0xED, payload}});
    const auto before = photo;
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "Bice"}}), photo),
              Outcome::skipped("IIM su più segmenti"));
    EXPECT_EQ(photo, before);
    try {
        // The same photo makes the rewrite return a skip but makes the read throw, with the same
        // reason in both.
        LegacyRights::iimFields(photo);
        FAIL() << "read";
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::unsafe("IIM su più segmenti")); }
    auto extended = photoWith(app13({resource(1028, ByteVector{0x1C, 2, 120, 0x80, 4, 0, 0, 0, 8})}));
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "Bice"}}), extended),
              Outcome::skipped("IIM con lunghezza estesa"));
}

TEST(IIMBlock, readsValuesWithRepairAndLaterDataSetsWinning) {
    // The stray 0xFF becomes U+FFFD, repeated keywords are both kept and the later city wins. The
    // 2:5 pair, whose last value is empty, and 2:200 give no field. 1:80 shares its number with
    // the creator, so it shows that the record is checked too.
    auto photo =
        photoWithIIM({ds(2, 120, "Bad \xFF byte"), ds(2, 25, "a"), ds(2, 25, "a"), ds(2, 90, "One"), ds(2, 90, "Two"),
                      ds(2, 5, "T"), ds(2, 5, ""), ds(2, 200, "ignored"), ds(1, 80, "rec1")});
    auto fields = LegacyRights::iimFields(photo);
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields,
              IPTCFields({{IPTCField::caption, "Bad \xEF\xBF\xBD byte"}, {IPTCField::city, "Two"}}, {"a", "a"}));
}

TEST(IIMBlock, findsNoBlockOutsideAJPEGWithAnIIMResource) {
    test::TiffWriter w;
    auto ifd = w.ifd({w.longTag(256, {1})});
    w.setFirstIFD(ifd.offset);
    auto tiff = w.data;
    EXPECT_FALSE(LegacyRights::readIIM(tiff));
    EXPECT_FALSE(LegacyRights::iimFields(tiff));
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "A"}}), tiff), Outcome::untouched());
    EXPECT_EQ(tiff, w.data);

    auto noIIM = photoWith(app13({resource(1000, {1, 2})}));
    const auto before = noIIM;
    EXPECT_FALSE(LegacyRights::readIIM(noIIM));
    EXPECT_EQ(LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "A"}}), noIIM), Outcome::untouched());
    EXPECT_EQ(noIIM, before);
}

TEST(IIMBlock, putsAnOldSegmentBackOrSaysItIsGone) {
    auto photo = photoWithIIM({ds(2, 80, "Anna")});
    const auto before = photo;
    auto old = *LegacyRights::readIIM(before);
    // Cut from the untouched copy, because the offsets belong to those bytes.
    ByteVector oldSegment(before.begin() + old.offset, before.begin() + old.end);
    // The rewrite makes the segment longer, so putting the old one back must also pull the bytes
    // after it into place.
    LegacyRights::rewriteIIM(patchOf({{IPTCField::creator, "Anna Rossi"}, {IPTCField::city, "Genova"}}), photo);
    ASSERT_NE(photo, before);
    LegacyRights::restoreIIM(oldSegment, photo);
    EXPECT_EQ(photo, before);

    auto gone = test::jpeg({{0xE0, test::jfifPayload()}});
    try {
        // With no IIM segment to replace, the call throws instead of inserting one.
        LegacyRights::restoreIIM(oldSegment, gone);
        FAIL() << "restored";
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::verificationFailed("IIM sparito")); }
}

}  // namespace
}  // namespace varnelt
