/*
 * Builds small JPEG, TIFF, PNG and ISO files in memory and checks which of them count as carrying
 * Content Credentials. inData judges bytes alone, besideFile looks for a manifest file by name,
 * and isPresent accepts either, so those two are tested in a temporary folder. Near misses sit
 * beside the hits because both errors cost something: a false hit gets a photo refused, a missed
 * one lets a write break its signature.
 */
#include "photo_file/content_credentials.hpp"

#include <gtest/gtest.h>

#include "builders.hpp"
#include "photo_file/iso_boxes.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using test::box;
using test::bytesOf;
using test::ByteVector;
using test::concat;
using test::TiffWriter;
using namespace std::string_view_literals;

// The packet goes in an APP1 segment after the JFIF one. With 2 bytes of SOI and 18 of JFIF it
// starts at byte 20, an offset the damage test relies on.
ByteVector jpegWithXMP(const std::string& body) {
    return test::jpeg(
        {{0xE0, test::jfifPayload()}, {0xE1, test::withSignature(JPEGSegments::xmpSignature, test::packet(body))}});
}

// An APP11 JUMBF segment: "JP", instance and sequence numbers, box length, "jumb", then a
// description box whose label lies labelAt bytes after the "jumb" type.
ByteVector jumbfJPEG(std::size_t labelAt) {
    ByteVector payload = bytesOf("JP\0\x01\0\0\0\x01"sv);
    test::appendBE32(payload, 200);
    test::appendText(payload, "jumb");
    // labelAt reaches to the end of the label, so its four letters come off the filler: 64 gives
    // 60 filler bytes and the label in bytes 60 to 63. A value below 4 would wrap the unsigned
    // subtraction.
    ByteVector description(labelAt - 4, 0x11);
    test::appendText(description, "c2pa");
    // Padding to a fixed size leaves the label's position as the only difference between the
    // cases.
    description.resize(120, 0x11);
    payload.insert(payload.end(), description.begin(), description.end());
    return test::jpeg({{0xE0, test::jfifPayload()}, {0xEB, payload}});
}

TEST(ContentCredentials, findsProvenanceInTheXMPOfAJPEG) {
    EXPECT_TRUE(ContentCredentials::inData(jpegWithXMP("<dcterms:provenance>x</dcterms:provenance>")));
    // The prefix is free: "t" counts because it is bound to the Dublin Core terms namespace. The
    // next two cases show that neither the binding alone nor the word "provenance" as text is
    // enough.
    EXPECT_TRUE(ContentCredentials::inData(
        jpegWithXMP("<rdf:li xmlns:t=\"http://purl.org/dc/terms/\"><t:provenance>x</t:provenance></rdf:li>")));
    EXPECT_FALSE(ContentCredentials::inData(jpegWithXMP("<rdf:li xmlns:t=\"http://purl.org/dc/terms/\"/>")));
    EXPECT_FALSE(ContentCredentials::inData(jpegWithXMP("<dc:title>provenance</dc:title>")));
}

TEST(ContentCredentials, findsAC2PALabelOnlyAtTheStartOfAJUMBFSegment) {
    EXPECT_TRUE(ContentCredentials::inData(jumbfJPEG(4)));
    EXPECT_TRUE(ContentCredentials::inData(jumbfJPEG(64)));  // ends exactly 64 bytes after the type
    // Now the label fills bytes 61 to 64, so its last letter falls outside the first 64.
    EXPECT_FALSE(ContentCredentials::inData(jumbfJPEG(65)));
    EXPECT_FALSE(ContentCredentials::inData(jumbfJPEG(70)));
    auto notJumbf = jumbfJPEG(4);
    // Index 24 is the first payload byte: 2 for SOI, 18 for the JFIF segment, 4 for this segment's
    // marker and length.
    notJumbf[2 + 18 + 4] = 'X';  // "XP" instead of "JP"
    EXPECT_FALSE(ContentCredentials::inData(notJumbf));
}

TEST(ContentCredentials, readsADamagedJPEGAsUnsigned) {
    auto data = jpegWithXMP("<dcterms:provenance>x</dcterms:provenance>");
    // Bytes 22 and 23 hold the big-endian length, which counts itself, so 2 is the smallest valid
    // value and 1 cannot be walked past. The answer is false, not an exception.
    data[2 + 18 + 2] = 0x00;  // the XMP segment's length becomes below 2
    data[2 + 18 + 3] = 0x01;
    EXPECT_FALSE(ContentCredentials::inData(data));
    EXPECT_FALSE(ContentCredentials::inData(bytesOf("not a photo")));
    // Both marker words are present, but loose text outside a container that is searched does not
    // count.
    EXPECT_FALSE(ContentCredentials::inData(bytesOf("FUJIFILMCCD-RAW c2pa dcterms:provenance")));
}

TEST(ContentCredentials, findsTheC2PATagOrProvenanceInATIFF) {
    TiffWriter tagged;
    // Tag 52545 is enough by itself; its value here is no real manifest. The second file has only
    // an XMP packet in tag 700, which is searched as in a JPEG.
    tagged.setFirstIFD(tagged.ifd({tagged.shortTag(256, {1}), TiffWriter::bytesTag(52545, "manifest", 7)}).offset);
    EXPECT_TRUE(ContentCredentials::inData(tagged.data));
    TiffWriter xmp(true);
    xmp.setFirstIFD(xmp.ifd({TiffWriter::bytesTag(700, test::packet("<dcterms:provenance/>"))}).offset);
    EXPECT_TRUE(ContentCredentials::inData(xmp.data));
    TiffWriter plain;
    plain.setFirstIFD(plain.ifd({TiffWriter::bytesTag(700, test::packet("<dc:title/>"))}).offset);
    EXPECT_FALSE(ContentCredentials::inData(plain.data));
}

TEST(ContentCredentials, findsTheC2PAChunkOfAPNG) {
    auto signedPNG = concat({test::pngSignature(), test::pngChunk("IHDR", ByteVector(13, 1)),
                             test::pngChunk("caBX", bytesOf("jumb")), test::pngChunk("IEND", {})});
    EXPECT_TRUE(ContentCredentials::inData(signedPNG));
    auto plain = concat({test::pngSignature(), test::pngChunk("IHDR", ByteVector(13, 1)), test::pngChunk("IEND", {})});
    EXPECT_FALSE(ContentCredentials::inData(plain));
}

TEST(ContentCredentials, findsTheC2PABoxOnlyAtTheTopOfAnISOFile) {
    // A "uuid" box is told apart by the identifier that opens its payload; the zeros after it only
    // fill the box out.
    ByteVector c2pa(ISOBoxes::c2paUUID.begin(), ISOBoxes::c2paUUID.end());
    c2pa.resize(40, 0);
    auto ftyp = box("ftyp", bytesOf("heic\0\0\0\0mif1"sv));
    EXPECT_TRUE(ContentCredentials::inData(concat({ftyp, box("meta", ByteVector(20, 0)), box("uuid", c2pa)})));
    // The same box nested in "meta" is not found, as only top-level boxes count.
    EXPECT_FALSE(ContentCredentials::inData(concat({ftyp, box("meta", box("uuid", c2pa))})));
    auto cr3 = box("ftyp", bytesOf("crx \0\0\0\1"sv));
    EXPECT_TRUE(ContentCredentials::inData(concat({cr3, box("uuid", c2pa)})));
}

TEST(ContentCredentials, countsAManifestFileBesideThePhoto) {
    test::TempDir dir;
    test::writeBytes(dir / "IMG_1.jpg", jpegWithXMP("<dc:title/>"));
    // The manifest's name replaces the photo's extension rather than following it, so this file
    // does not count. IMG_1.C2PA below does, whatever the case of its extension.
    test::writeBytes(dir / "IMG_1.jpg.c2pa", {1});
    EXPECT_FALSE(ContentCredentials::besideFile(dir / "IMG_1.jpg"));
    EXPECT_FALSE(ContentCredentials::isPresent(dir / "IMG_1.jpg"));
    test::writeBytes(dir / "IMG_1.C2PA", {1});
    EXPECT_TRUE(ContentCredentials::besideFile(dir / "IMG_1.jpg"));
    EXPECT_TRUE(ContentCredentials::isPresent(dir / "IMG_1.jpg"));
    // Both files are empty: the manifest's existence decides, and neither its content nor the
    // photo's is needed.
    test::writeBytes(dir / "IMG_2.tif", {});
    test::writeBytes(dir / "IMG_2.c2pa", {});
    EXPECT_TRUE(ContentCredentials::isPresent(dir / "IMG_2.tif"));
    // A missing photo with a manifest beside it is signed; without one it cannot be read.
    EXPECT_TRUE(ContentCredentials::isPresent(dir / "IMG_2.cr3"));
    EXPECT_THROW(ContentCredentials::isPresent(dir / "IMG_3.jpg"), std::filesystem::filesystem_error);
}

TEST(ContentCredentials, seesOnlyTheHeadOfALargeFile) {
    test::TempDir dir;
    // The filler pushes the caBX chunk back: 8 bytes of signature, 25 of IHDR and 12 around the
    // IDAT data put it at 512,045 for 500 KiB and 614,445 for 600 KiB. The end of the head that
    // isPresent reads must fall between the two cases.
    auto png = [](std::size_t filler) {
        return concat({test::pngSignature(), test::pngChunk("IHDR", ByteVector(13, 1)),
                       test::pngChunk("IDAT", ByteVector(filler, 0x55)), test::pngChunk("caBX", bytesOf("jumb")),
                       test::pngChunk("IEND", {})});
    };
    test::writeBytes(dir / "small.png", png(500 * 1024));
    test::writeBytes(dir / "large.png", png(600 * 1024));
    EXPECT_TRUE(ContentCredentials::isPresent(dir / "small.png"));
    EXPECT_FALSE(ContentCredentials::isPresent(dir / "large.png"));
}

// The exact wording is pinned, with the "non sicuro: " prefix that what() puts before the reason.
// Changing either text means changing this test.
TEST(ContentCredentials, refusesWithTheSignedText) {
    auto refusal = ContentCredentials::refusal();
    EXPECT_EQ(refusal,
              PhotoFileError::unsafe("firmata con Content Credentials (C2PA): scrivere dentro romperebbe la firma"));
    EXPECT_STREQ(refusal.what(),
                 "non sicuro: firmata con Content Credentials (C2PA): scrivere dentro romperebbe la firma");
}

}  // namespace
}  // namespace varnelt
