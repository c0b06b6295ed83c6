/*
 * Runs checked replacements on real fixture files and compares the photo on disk afterwards, byte
 * for byte, with either the new bytes or the original. The expectations (image data, thumbnail
 * fingerprint, orientation) are taken from the original before the write, and the new bytes are
 * then made to break one of them or none. A refusal has to throw the expected error and leave the
 * original under the photo's name.
 */
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "photo_file/builders.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/safe_replace.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::ByteVector;
using test::readBytes;
using test::TempDir;
using test::thrown;

ByteVector fixture(const char* name) { return readBytes(fs::path(VARNELT_FIXTURES) / name); }

const auto anyPacket = [](const std::optional<std::string>&) {};

// The fixture's orientation is 1, it has no packet; the new file gains one.
struct CheckedCase {
    const char* what;
    std::function<ByteVector(ByteVector)> change;  // of the new bytes (with the packet)
    std::optional<std::string> thumbnail;          // absent: the original's own fingerprint
    // Refuses by throwing; returning accepts the packet.
    SafeReplace::PacketCheck packetCheck;
    std::optional<std::uint32_t> orientation;
    std::optional<std::string> rejection;  // the inner error's text, absent when kept
};

TEST(SafeReplaceChecked, keepsAMetadataChangeAndPutsTheOriginalBackForEachFailedCheck) {
    const ByteVector original = fixture("rgb_strips.tif");
    const ByteVector withPacket = placeXMP(original, test::packet("<dc:format>image/tiff</dc:format>")).bytes;
    const auto image = EmbeddedState::imageData(original);
    const auto fingerprint = EmbeddedState::thumbnailPixels(original);
    // Without a fingerprint the fallback in the loop would pass an absent one, and the thumbnail
    // would go uncompared.
    ASSERT_TRUE(fingerprint);
    // The image pieces point into original's buffer, so it must outlive them. The offset found
    // here is used in the bytes with the packet, which relies on placeXMP leaving the first strip
    // where it was.
    const auto firstStrip = static_cast<std::size_t>(image.front().data() - original.data());
    auto same = [](ByteVector b) { return b; };
    // The packet written says image/tiff, so this check throws even though the packet is there;
    // its text must come out behind the prefix about the original being put back.
    auto rejectPacket = [](const std::optional<std::string>& packet) {
        if (!packet || packet->find("image/png") == std::string::npos)
            throw PhotoFileError::verificationFailed("pacchetto diverso");
    };
    // Each refused row differs from the first in one input, so its message can only come from that
    // check. "No expectations" drops just the orientation: its thumbnail is still compared.
    const CheckedCase cases[] = {
        {"all checks pass", same, std::nullopt, anyPacket, 1, std::nullopt},
        {"no expectations", same, std::nullopt, anyPacket, std::nullopt, std::nullopt},
        {"an image byte changed",
         [&](ByteVector b) {
             b[firstStrip + 5] ^= 0x55;
             return b;
         },
         std::nullopt, anyPacket, 1, "verifica fallita, rimesso l'originale: dati immagine diversi"},
        {"another thumbnail", same, "64x48-0", anyPacket, 1,
         "non sicuro: con l'XMP aggiunto ImageIO non rende più la foto uguale"},
        {"the packet check refuses", same, std::nullopt, rejectPacket, 1,
         "verifica fallita, rimesso l'originale: pacchetto diverso"},
        {"another orientation", same, std::nullopt, anyPacket, 3,
         "verifica fallita, rimesso l'originale: orientamento riletto diverso"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path photo = dir / "a.tif";
        test::writeBytes(photo, original);
        const ByteVector next = c.change(withPacket);
        auto replace = [&] {
            SafeReplace::replaceChecked(photo, next, image, c.thumbnail ? c.thumbnail : fingerprint, c.packetCheck,
                                        c.orientation);
        };
        if (!c.rejection) {
            replace();
            EXPECT_EQ(readBytes(photo), next);
            continue;
        }
        const auto error = thrown(replace);
        EXPECT_EQ(error.kind(), PhotoFileError::Case::verificationFailed);
        EXPECT_EQ(error.why(), *c.rejection);
        EXPECT_EQ(readBytes(photo), original);
        // One entry, the photo itself: neither a temporary nor a backup stays behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

// An expected orientation refuses only a different value, as 3 against 1 above; a photo that has
// none is written even though 8 is expected.
TEST(SafeReplaceChecked, aPhotoWithoutOrientationPassesAnExpectedOne) {
    const ByteVector original = fixture("credits_iim.jpg");
    TempDir dir;
    test::writeBytes(dir / "a.jpg", original);
    const ByteVector next = JPEGSegments::removingXMP(original);
    SafeReplace::replaceChecked(dir / "a.jpg", next, EmbeddedState::imageData(original), std::nullopt, anyPacket, 8);
    EXPECT_EQ(readBytes(dir / "a.jpg"), next);
}

TEST(SafeReplaceDroppingXMP, keepsAFileWithoutThePacketAndRefusesOneThatStillHoldsIt) {
    const ByteVector original = fixture("credits_iim.jpg");
    const auto image = EmbeddedState::imageData(original);
    const ByteVector dropped = JPEGSegments::removingXMP(original);
    // If the fixture had no packet, the first two cases would hold the same bytes and expect
    // opposite results.
    ASSERT_NE(dropped, original);
    ByteVector droppedAndDamaged = dropped;
    // The packet is gone here too, so only the comparison of the image data can refuse these
    // bytes.
    droppedAndDamaged[droppedAndDamaged.size() - 10] ^= 0x55;
    ByteVector notAJPEGAnyMore = dropped;
    // Breaks the start marker FF D8, without which the bytes are no JPEG.
    notAJPEGAnyMore[0] = 0;

    struct Case {
        const char* what;
        ByteVector next;
        bool kept;
    };
    const Case cases[] = {
        {"packet gone", dropped, true},
        {"packet still there", original, false},
        {"image data changed", droppedAndDamaged, false},
        {"unreadable", notAJPEGAnyMore, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::writeBytes(dir / "a.jpg", original);
        if (c.kept) {
            // Taking the packet out moves the image data towards the start, so it has to match by
            // content, not by offset.
            SafeReplace::replaceDroppingXMP(dir / "a.jpg", c.next, image);
            EXPECT_EQ(readBytes(dir / "a.jpg"), c.next);
            continue;
        }
        const auto error = thrown([&] { SafeReplace::replaceDroppingXMP(dir / "a.jpg", c.next, image); });
        // All three refusals give this same text, so "XMP non tolto" can also mean damaged image
        // data or an unreadable file.
        EXPECT_EQ(error, PhotoFileError::verificationFailed("verifica fallita, rimesso l'originale: XMP non tolto"));
        EXPECT_EQ(readBytes(dir / "a.jpg"), original);
    }
}

}  // namespace
}  // namespace varnelt
