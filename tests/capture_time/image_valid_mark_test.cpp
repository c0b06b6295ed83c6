/*
 * Checks when a clock mark counts as valid for a photo, whether it is embedded in the image or
 * kept in a sidecar. A mark holds an original time and an offset, and it is valid only if their
 * sum is the capture date the photo shows. The first test hands over properties read earlier and
 * then deletes the photo; the second passes none, so the answer has to come from the files in the
 * folder.
 */
#include <gtest/gtest.h>

#include "capture_time/clock_photos.hpp"
#include "capture_time/embedded_marks.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The photos show 2023:06:01 10:00:00: an hour on from the original is valid.
ClockMark markOf(std::int64_t offset, std::optional<std::string> file = std::nullopt) {
    // With offset 60 the sum is 09:01:00, which does not match the photos' 10:00:00.
    return {"2023-06-01T09:00:00", offset, "R6", std::nullopt, std::move(file)};
}

void writeSidecarMark(const fs::path& sidecar, const ClockMark& mark) {
    writeText(sidecar, *ClockMark::write(mark, std::nullopt, 0, std::nullopt));
}

TEST(ClockWrite, imageValidMarkAsksTheCallersPropertiesFirstAndReadsNoFileWhenTheyAnswer) {
    ClockHome h;
    const auto jpeg = h.addFixture("IMG_1.JPG", "capture_dates.jpg");
    ClockMark::writeInside(markOf(3600, "IMG_1.JPG"), jpeg);
    const auto properties = ImageProperties::read(readBytes(jpeg));
    ASSERT_TRUE(properties);
    EXPECT_EQ(ClockWrite::markFromImage(*properties), markOf(3600));  // never a file
    EXPECT_EQ(ClockWrite::imageCaptureDate(&*properties), "2023:06:01 10:00:00");
    EXPECT_FALSE(ClockWrite::imageCaptureDate(nullptr));
    // With the photo gone, the next call can succeed only through the properties, and the one
    // after it has nothing to read.
    fs::remove(jpeg);  // the caller's properties are all there is
    EXPECT_EQ(ClockWrite::imageValidMark(jpeg, &*properties, TimeZone::utc()), markOf(3600));
    EXPECT_FALSE(ClockWrite::imageValidMark(jpeg, nullptr, TimeZone::utc()));
}

TEST(ClockWrite, imageValidMarkTakesSidecarMarksOnlyWhereTheFormatKeepsThem) {
    struct Case {
        const char* name;
        std::string photo;
        std::string sidecar;
        ClockMark mark;
        const char* twin;
        bool found;
    };
    // In the stale case the sum is 11:00:00 while the photo still shows 10:00:00. A mark without a
    // file name is refused when a CR3 shares the HEIC's stem, even in another letter case.
    const Case cases[] = {
        {"a JPEG never takes its mark from a sidecar", "a.jpg", "a.xmp", markOf(3600), nullptr, false},
        {"a RAW's sidecar mark", "b.CR3", "b.xmp", markOf(3600, "b.CR3"), nullptr, true},
        {"a RAW's sidecar mark written for a HEIC", "c.CR3", "c.xmp", markOf(3600, "c.HEIC"), nullptr, false},
        {"a HEIC's unnamed sidecar mark", "d.heic", "d.XMP", markOf(3600), nullptr, true},
        {"a HEIC's unnamed sidecar mark beside a CR3", "e.heic", "e.xmp", markOf(3600), "E.CR3", false},
        {"a stale mark: the photo still shows its original",
         "f.CR3",
         "f.xmp",
         {"2023-06-01T10:00:00", 3600, std::nullopt, std::nullopt, std::nullopt},
         nullptr,
         false},
        {"a mark for another time", "g.CR3", "g.xmp", markOf(60), nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case keeps one case's sidecar or twin from affecting the next.
        ClockHome h;
        fs::path photo;
        // The suffix tests are case-sensitive, so a new JPEG or HEIC case needs a lowercase
        // extension or it is built as a CR3.
        if (c.photo.ends_with(".jpg")) photo = h.addFixture(c.photo, "capture_dates.jpg");
        else if (c.photo.ends_with(".heic")) photo = h.add(c.photo, heif());
        else photo = h.addCR3(c.photo, false);
        writeSidecarMark(h.folder / c.sidecar, c.mark);
        if (c.twin) h.addCR3(c.twin, false);
        const auto found = ClockWrite::imageValidMark(photo, nullptr, TimeZone::utc());
        EXPECT_EQ(found.has_value(), c.found);
        if (found) { EXPECT_EQ(found->offset, c.mark.offset); }
    }
}

}  // namespace
}  // namespace varnelt
