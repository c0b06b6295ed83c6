/*
 * Puts a clock mark into a photo's own XMP packet or takes it out, then checks the packet read
 * back. writeInside() gives the general rewrite an edit step and a check step; a removal first
 * tries removeOnlyPacket(), which drops a JPEG's packet when nothing but the mark was in it.
 */
#include "capture_time/clock_mark.hpp"
#include "capture_time/embedded_marks.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace fs = std::filesystem;

void ClockMark::writeInside(const std::optional<ClockMark>& mark, const fs::path& photo) {
    // A false result means nothing has been written yet, so the rewrite below can still do the
    // removal.
    if (!mark && removeOnlyPacket(photo)) return;
    EmbeddedState::rewrite(
        photo, std::nullopt, [&](const std::optional<std::string>& packet) { return embeddedPacket(packet, mark); },
        [&](const std::optional<std::string>& reread) { verifyEmbedded(reread, mark); });
}

std::optional<std::string> ClockMark::embeddedPacket(const std::optional<std::string>& packet,
                                                     const std::optional<ClockMark>& mark) {
    if (mark) {
        // The shift is 0 because applyEmbedded() moves the dates in a separate step.
        auto written = write(*mark, packet, 0, std::nullopt);
        if (!written) throw PhotoFileError::malformed("XMP");
        return written;
    }
    if (!packet) return std::nullopt;
    return remove(*packet);
}

void ClockMark::verifyEmbedded(const std::optional<std::string>& reread, const std::optional<ClockMark>& mark) {
    const auto found = reread ? read(*reread) : std::nullopt;
    // The offset is enough here, since write() has already compared the other fields in the text.
    const bool matches = mark ? found && found->offset == mark->offset : !found;
    if (!matches) throw PhotoFileError::verificationFailed("segno dell'ora riletto diverso");
}

bool ClockMark::removeOnlyPacket(const fs::path& photo) {
    const auto file = SafeReplace::readPhoto(photo);
    const std::span<const std::uint8_t> bytes(file.bytes);
    if (sniffPhotoFormat(bytes) != PhotoFormat::jpeg) return false;
    const auto packet = embeddedXMP(bytes);
    if (!packet) return false;
    // White space is ignored so that padding or line breaks do not make an otherwise empty packet
    // look used.
    if (unicode::removingWhiteSpaceAndNewlines(remove(*packet)) !=
        unicode::removingWhiteSpaceAndNewlines(emptyPacket()))
        return false;
    const auto segments = JPEGSegments::parse(Bytes::borrowing(bytes));
    const auto* xmp = JPEGSegments::firstXMP(segments);
    if (!xmp) return false;
    try {
        // A refusal here becomes false, and writeInside() then keeps the packet and just takes the
        // mark out.
        JPEGSegments::checkMPF(xmp->offset, segments);
    } catch (const PhotoFileError&) { return false; }
    const auto without = JPEGSegments::removingXMP(bytes);
    SafeReplace::replaceDroppingXMP(photo, without, EmbeddedState::imageData(bytes), file.identity);
    return true;
}

}  // namespace varnelt
