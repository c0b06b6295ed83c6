/*
 * Checks how a photo's container is recognised from its leading bytes and how PhotoFormat turns
 * into text, JSON and a hash. sniffPhotoFormat gets short hand-made headers, many of them one step
 * away from a valid one, and returns no value when nothing matches. The ftyp helper builds the ISO
 * boxes, with a declared size that can differ from the real one.
 */
#include "photo_file/photo_format.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "builders.hpp"

namespace varnelt {
namespace {

using test::bytesOf;
using test::ByteVector;

// An ftyp box; declaredSize 0 declares its real size.
ByteVector ftyp(std::uint32_t declaredSize, std::initializer_list<std::string_view> brands, std::size_t extra = 0) {
    // Needs at least one brand, since the first is read without a check. Brands must be four
    // characters long, hence the trailing space in "crx ".
    ByteVector out;
    test::appendBE32(out, declaredSize);
    test::appendText(out, "ftyp");
    auto it = brands.begin();
    test::appendText(out, *it++);  // major brand
    test::appendBE32(out, 0);      // minor version
    for (; it != brands.end(); ++it) test::appendText(out, *it);
    out.resize(out.size() + extra, 0);
    // The real size includes the extra zeros. One brand without extra gives 4 + 4 + 4 + 4 = 16,
    // and each further brand adds 4.
    if (declaredSize == 0) declaredSize = static_cast<std::uint32_t>(out.size());
    // Writes the size over the first four bytes, highest byte first: 20 becomes 0, 0, 0, 20.
    for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(declaredSize >> (24 - 8 * i));
    return out;
}

struct SniffCase {
    const char* name;
    ByteVector data;
    std::optional<PhotoFormat> expected;
};

TEST(PhotoFormat, sniffsTheContainerFromTheFirstBytes) {
    // Brands count only inside the declared box: three brands make 24 bytes, so a size of 20 cuts
    // off the final "heic". A "crx " brand wins even when "heic" is the major one. The box of size
    // 12 has 24 bytes of data behind it, so it is the declared size that rules it out.
    const std::vector<SniffCase> cases = {
        {"empty", {}, std::nullopt},
        {"raf", bytesOf("FUJIFILMCCD-RAW 0201"), PhotoFormat::raf},
        {"raf text of 15 bytes", bytesOf("FUJIFILMCCD-RAW"), std::nullopt},
        {"jpeg of three bytes", {0xFF, 0xD8, 0xFF}, PhotoFormat::jpeg},
        {"FF D8 without FF", {0xFF, 0xD8, 0x00, 0xFF}, std::nullopt},
        {"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, PhotoFormat::png},
        {"png cut", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, std::nullopt},
        {"cr3", ftyp(0, {"crx ", "isom"}), PhotoFormat::cr3},
        {"crx and heic", ftyp(0, {"heic", "crx "}), PhotoFormat::cr3},
        {"heic major", ftyp(16, {"heic"}), PhotoFormat::heif},
        {"mif1 compatible", ftyp(0, {"avif", "mif1", "miaf"}), PhotoFormat::heif},
        {"brand past the box", ftyp(20, {"avif", "isom", "heic"}), std::nullopt},
        {"other brands", ftyp(0, {"isom", "mp41"}), std::nullopt},
        {"size below 16", ftyp(12, {"heic"}, 8), std::nullopt},
        {"II*", {'I', 'I', 42, 0, 8, 0, 0, 0}, PhotoFormat::tiff},
        {"MM*", {'M', 'M', 0, 42, 0, 0, 0, 8}, PhotoFormat::tiff},
        {"II+ (BigTIFF)", {'I', 'I', 43, 0, 8, 0, 0, 0}, std::nullopt},
        {"RW2", {'I', 'I', 0x55, 0, 8, 0, 0, 0}, PhotoFormat::tiff},
        {"ORF IIRO", {'I', 'I', 'R', 'O', 8, 0, 0, 0}, PhotoFormat::tiff},
        {"ORF IIRS", {'I', 'I', 'R', 'S', 8, 0, 0, 0}, PhotoFormat::tiff},
        {"text", bytesOf("hello world"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sniffPhotoFormat(c.data), c.expected) << c.name;
}

TEST(PhotoFormat, triesTheTIFFTestWhenTheFtypSizeExceedsTheData) {
    // "II" + 42 at the start, "ftyp" at 4, and a box size larger than the data.
    ByteVector data = {'I', 'I', 42, 0, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0};
    // Read as a box size, the first four bytes are 0x49492A00, over a billion against 16 bytes of
    // data. The box is therefore dismissed, "heic" brand included, and the TIFF mark decides.
    EXPECT_EQ(sniffPhotoFormat(data), PhotoFormat::tiff);
    // The same bytes with a box that fits and only unknown brands: not a TIFF.
    ByteVector iso = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0};
    EXPECT_EQ(sniffPhotoFormat(iso), std::nullopt);
}

TEST(PhotoFormat, convertsToAndFromItsTextsExactly) {
    // The formats are listed by hand, so a new one has to be added here to be covered.
    for (auto f : {PhotoFormat::tiff, PhotoFormat::cr3, PhotoFormat::raf, PhotoFormat::jpeg, PhotoFormat::heif,
                   PhotoFormat::png}) {
        EXPECT_EQ(photoFormatFromText(toText(f)), f);
        nlohmann::json j = f;
        EXPECT_EQ(j.get<std::string>(), toText(f));
        EXPECT_EQ(j.get<PhotoFormat>(), f);
        // The hash must equal that of the text, not of the enum's number.
        EXPECT_EQ(std::hash<PhotoFormat>{}(f), std::hash<std::string_view>{}(toText(f)));
    }
    EXPECT_EQ(toText(PhotoFormat::heif), "heif");
    // Texts match exactly: neither capitals nor the common short form is accepted.
    EXPECT_EQ(photoFormatFromText("JPEG"), std::nullopt);
    EXPECT_EQ(photoFormatFromText("jpg"), std::nullopt);
    // From JSON an unknown text throws, where photoFormatFromText returns no value.
    EXPECT_THROW(nlohmann::json("gif").get<PhotoFormat>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace varnelt
