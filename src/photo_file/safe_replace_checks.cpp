// The whole read before a replacement and the verifications of metadata-only rewrites, over
// the one safe replacement.
#include "photo_file/embedded_iptc.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/exif_block.hpp"
#include "photo_file/safe_replace.hpp"

#include <system_error>

namespace varnelt::SafeReplace {

// Reads a photo together with its identity, and rewrites its metadata under checks that run on the
// result. A caller builds new bytes from what was read and passes the identity back as `expected`,
// so a photo changed in between is refused. Both rewrites give replace() a lambda that sees the
// bytes read back after the exchange; throwing from it rejects them.
PhotoBytes readPhoto(const std::filesystem::path& photo) {
    PhotoBytes file;
    if (int error = fileops::readWholeFile(photo, file.bytes, &file.identity); error != 0)
        throw std::filesystem::filesystem_error("cannot read the photo", photo,
                                                std::error_code(error, std::generic_category()));
    return file;
}

void replaceChecked(const std::filesystem::path& photo, std::span<const std::uint8_t> newBytes,
                    const ImageDataBlocks& expectedImageData, const std::optional<std::string>& thumbnail,
                    const PacketCheck& packetCheck, std::optional<std::uint32_t> orientation,
                    const std::optional<fileops::OnDiskIdentity>& expected) {
    // The lambda holds its captures by reference, so the image data views and the thumbnail must
    // stay alive until replace() returns.
    replace(
        photo, newBytes,
        [&](std::span<const std::uint8_t> reread) {
            if (!EmbeddedState::sameImageData(EmbeddedState::imageData(reread), expectedImageData))
                throw PhotoFileError::verificationFailed("dati immagine diversi");
            if (thumbnail && EmbeddedState::thumbnailPixels(reread) != *thumbnail)
                throw PhotoFileError::unsafe("con l'XMP aggiunto ImageIO non rende più la foto uguale");
            packetCheck(embeddedXMP(reread));
            if (orientation) {
                const auto now = readOrientation(reread);
                // An orientation that cannot be found passes: with 6 expected, reading none is
                // accepted, while reading 1 throws.
                if (now && *now != *orientation)
                    throw PhotoFileError::verificationFailed("orientamento riletto diverso");
            }
        },
        expected);
}

void replaceDroppingXMP(const std::filesystem::path& photo, std::span<const std::uint8_t> newBytes,
                        const ImageDataBlocks& expectedImageData,
                        const std::optional<fileops::OnDiskIdentity>& expected) {
    replace(
        photo, newBytes,
        [&](std::span<const std::uint8_t> reread) {
            // Stays false when a walker throws PhotoFileError, so an unreadable result is rejected
            // like a remaining packet; other exception types pass through.
            bool dropped = false;
            try {
                // Image data that differs skips the packet lookup and ends in the same "XMP non
                // tolto" error.
                dropped = EmbeddedState::sameImageData(EmbeddedState::imageData(reread), expectedImageData) &&
                          !embeddedXMP(reread);
            } catch (const PhotoFileError&) {
                // A file the walkers cannot read again is no proof that the packet is gone.
            }
            if (!dropped) throw PhotoFileError::verificationFailed("XMP non tolto");
        },
        expected);
}

}  // namespace varnelt::SafeReplace
