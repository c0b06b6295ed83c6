// Locates the date fields of arbitrary bytes. Whatever the bytes, every field found is a
// 19-byte date text standing at its offset inside the bytes, in ascending order, one per offset,
// and outside the image data, whose ranges lie inside the bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "capture_time/date_field.hpp"
#include "capture_time/exif_date.hpp"
#include "capture_time/image_data.hpp"
#include "photo_file/bytes.hpp"
#include "photo_file/photo_file_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    std::span<const std::uint8_t> bytes(data, size);
    std::vector<DateField> fields;
    try {
        fields = DateField::locate(bytes);
    } catch (const PhotoFileError&) { return 0; }
    const auto image = ImageData::ranges(bytes);  // located, so the structure walks
    for (const auto& r : image)
        if (r.start < 0 || r.start >= r.end || r.end > static_cast<std::int64_t>(size)) std::abort();
    std::int64_t previous = -1;
    for (const auto& f : fields) {
        if (f.offset <= previous || f.offset < 0 || f.offset + 19 > static_cast<std::int64_t>(size)) std::abort();
        previous = f.offset;
        if (ImageData::overlaps(image, f.offset, 19)) std::abort();
        if (decodeUTF8Lossy(bytes.subspan(static_cast<std::size_t>(f.offset), 19)) != f.value) std::abort();
        const auto date = ExifDate::parse(f.value);
        if (!date || date->iso != (f.tag == 0)) std::abort();
        if (f.tag != 0 && f.tag != DateField::dateTimeOriginal && f.tag != DateField::dateTimeDigitized) std::abort();
    }
    return 0;
}
