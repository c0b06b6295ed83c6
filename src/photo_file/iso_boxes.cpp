/*
 * Splits a byte range into the boxes laid end to end in it, then repeats that walk at three depths
 * of a CR3: the top level, the first moov, the Canon uuid box. Each box is checked against its
 * range before it is stored, so a nested walk stays inside its parent.
 */
#include "photo_file/iso_boxes.hpp"

#include <string>

#include "photo_file/photo_file_error.hpp"

namespace varnelt::ISOBoxes {

std::vector<Box> boxes(const Bytes& bytes, std::int64_t start, std::int64_t end) {
    std::vector<Box> found;
    std::int64_t p = start;
    while (p >= 0 && p <= end - 8) {
        if (!bytes.contains(p, 8)) break;
        std::uint64_t size = *bytes.uint32(p, true);
        std::string type = decodeUTF8Lossy(*bytes.view(p + 4, 4));
        std::int64_t header = 8;
        // Zero stretches the box to the end of the range; 1 puts the real size in the 64 bits
        // after the type.
        if (size == 0) {
            size = static_cast<std::uint64_t>(end - p);
        } else if (size == 1) {
            auto large = bytes.uint64BigEndian(p + 8);
            if (!large) throw PhotoFileError::malformed("box " + type);
            size = *large;
            header = 16;
        }
        // Compared unsigned, so a huge 64-bit size is refused before the signed casts. The lower
        // bound also keeps p moving forward.
        if (size < static_cast<std::uint64_t>(header) || size > static_cast<std::uint64_t>(end - p))
            throw PhotoFileError::malformed("box " + type + " a " + std::to_string(p));
        found.push_back({std::move(type), p, header, static_cast<std::int64_t>(size)});
        p += static_cast<std::int64_t>(size);
    }
    return found;
}

std::vector<Box> cr3CMTBoxes(const Bytes& bytes) {
    const Box* moov = nullptr;
    auto top = boxes(bytes, 0, bytes.count());
    for (const auto& b : top)
        if (b.type == "moov") {
            moov = &b;
            break;
        }
    if (!moov) throw PhotoFileError::malformed("CR3 senza moov");

    // A copy, because the list looped over below dies with the loop; moov can point into top,
    // which lives on.
    std::optional<Box> canon;
    for (const auto& b : boxes(bytes, moov->contentStart(), moov->end())) {
        if (b.type == "uuid" && bytes.matches(b.contentStart(), std::span<const std::uint8_t>(canonCR3UUID))) {
            canon = b;
            break;
        }
    }
    if (!canon) throw PhotoFileError::malformed("CR3 senza i metadati Canon");

    std::vector<Box> cmt;
    // The boxes start after the 16-byte extended type.
    for (auto& b : boxes(bytes, canon->contentStart() + 16, canon->end()))
        if (b.type.starts_with("CMT")) cmt.push_back(std::move(b));
    if (cmt.empty()) throw PhotoFileError::malformed("CR3 senza CMT");
    return cmt;
}

std::vector<std::int64_t> cr3MetadataBoxes(const Bytes& bytes) {
    std::vector<std::int64_t> bases;
    // A CMT box without a byte order mark is left out, so the result may be empty.
    for (const auto& b : cr3CMTBoxes(bytes))
        if (bytes.byteOrder(b.contentStart())) bases.push_back(b.contentStart());
    return bases;
}

}  // namespace varnelt::ISOBoxes
