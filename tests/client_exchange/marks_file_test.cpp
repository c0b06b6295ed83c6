/*
 * Checks the marks file format in both directions: the exact bytes that are written, what a reader
 * accepts or refuses, and the text used as a photo's capture time. One sample file is compared
 * with a golden text, passed through jq as a second reader, and read back to an equal value. A
 * table then feeds hand-made JSON to MarksFile::read, where each row names either the error or the
 * marks of its single photo. The last test changes the process's TZ variable and must put it back
 * for the tests that run after it.
 */
#include "client_exchange/marks_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "exchange_test_support.hpp"

using namespace varnelt;
using namespace varnelt::test;

namespace {

// Three photos cover the extremes: one with each optional part set, one with size 0 and default
// marks, and one whose only mark is a reject flag.
MarksFile sampleMarksFile() {
    return MarksFile(
        "Ada", at("2024-05-01T08:20:30Z"), std::string("Shoots/Wedding"),
        {{"IMG_1.CR3", 25000000, std::string("2024-05-01T10:20:30.045"), Marks(3, LabelColor::red, Flag::pick, 6)},
         {"IMG_2.CR3", 0, std::nullopt, Marks()},
         {"IMG_3.CR3", 7, std::nullopt, Marks(0, std::nullopt, Flag::reject, 0)}});
}

}  // namespace

TEST(MarksFile, writesGoldenBytesThatJqReadsAndReadsThemBack) {
    // Parts without a value are left out, not written as null or 0: IMG_3 has stars 0 and rotation
    // 0, yet only its flag, name and size appear. Keys stand in alphabetical order, so a new field
    // belongs at its sorted place here.
    const std::string golden = R"({
  "created" : "2024-05-01T08:20:30Z",
  "folder" : "Shoots/Wedding",
  "format" : "varnelt-marks",
  "photographer" : "Ada",
  "photos" : [
    {
      "captured" : "2024-05-01T10:20:30.045",
      "color" : "red",
      "flag" : "pick",
      "name" : "IMG_1.CR3",
      "rotation" : 6,
      "size" : 25000000,
      "stars" : 3
    },
    {
      "name" : "IMG_2.CR3",
      "size" : 0
    },
    {
      "flag" : "reject",
      "name" : "IMG_3.CR3",
      "size" : 7
    }
  ],
  "version" : 1
}
)";
    const auto data = sampleMarksFile().data();
    EXPECT_EQ(text(data), golden);
    // The first 60 characters end exactly at the comma after the folder.
    EXPECT_EQ(jq(text(data)).substr(0, 60), R"({"created":"2024-05-01T08:20:30Z","folder":"Shoots/Wedding",)");
    EXPECT_EQ(MarksFile::read(data), sampleMarksFile());

    const auto empty = MarksFile("", at("2024-05-01T08:20:30Z"), std::nullopt, {}).data();
    EXPECT_NE(text(empty).find(R"("photos" : [],)"), std::string::npos);

    EXPECT_EQ(text(empty).substr(text(empty).size() - 2), "}\n");
}

TEST(MarksFile, readsOrRefusesAsTheTableSays) {
    const std::string head = R"("format":"varnelt-marks","photographer":"A","created":"2024-05-01T08:20:30Z")";
    // The version argument carries its own leading comma, so an empty string leaves the key out
    // and the JSON stays well formed.
    auto file = [&](const std::string& version, const std::string& photo) {
        return bytes("{" + head + version + R"(,"photos":[)" + photo + "]}");
    };
    struct Case {
        std::vector<std::uint8_t> bytes;
        // No value means that the file must be read.
        std::optional<MarksFile::ReadError> error;
        Marks marks;  // of the one photo, when read
    };
    const std::string name = R"("name":"a.jpg","size":1)";
    // Format is judged before version, and version before photos: format "other" with version 2 is
    // notMarks, while version 2 with a broken photos value is newerVersion. Odd values are
    // softened: stars 9 and -2 become 5 and 0, and rotations 12, -1 and 9 become 0, 3 and 1, while
    // 6 stays. A flag or stars value of the wrong JSON type refuses the whole file.
    const std::vector<Case> cases = {
        {bytes(R"({"format":"varnelt-marks","version":2,"photos":"broken"})"), MarksFile::ReadError::newerVersion, {}},
        {bytes(R"({"format":"other","version":2})"), MarksFile::ReadError::notMarks, {}},
        {bytes(R"({"format":"VARNELT-MARKS","version":1})"), MarksFile::ReadError::notMarks, {}},
        {bytes(R"({"version":1})"), MarksFile::ReadError::notMarks, {}},
        {bytes(R"({"format":"varnelt-marks","version":"1"})"), MarksFile::ReadError::notMarks, {}},
        {bytes("[1]"), MarksFile::ReadError::notMarks, {}},
        {bytes("{"), MarksFile::ReadError::notMarks, {}},
        {file("", "{" + name + "}"), MarksFile::ReadError::notMarks, {}},  // no version
        {file(R"(,"version":1)", "{" + name + R"(,"flag":1})"), MarksFile::ReadError::notMarks, {}},
        {file(R"(,"version":1)", "{" + name + R"(,"stars":"2"})"), MarksFile::ReadError::notMarks, {}},
        {file(R"(,"version":1)", "{" + name + R"(,"rotation":1.5})"), MarksFile::ReadError::notMarks, {}},
        {file(R"(,"version":1)", R"({"name":"a.jpg"})"), MarksFile::ReadError::notMarks, {}},
        {bytes("{" + head + R"(,"version":1,"created":"2024-05-01T08:20:30.5Z","photos":[]})"),
         MarksFile::ReadError::notMarks,
         {}},
        {file(R"(,"version":0)", "{" + name + R"(,"color":7,"flag":"maybe"})"), std::nullopt, Marks()},
        {file(R"(,"version":-3)", "{" + name + R"(,"color":"orange","stars":9,"rotation":12})"), std::nullopt,
         Marks(5, std::nullopt, Flag::none, 0)},
        {file(R"(,"version":1)", "{" + name + R"(,"color":"blue","stars":-2,"rotation":6,"flag":"pick","x":[]})"),
         std::nullopt, Marks(0, LabelColor::blue, Flag::pick, 6)},
        {file(R"(,"version":1)", "{" + name + R"(,"rotation":-1,"flag":"reject"})"), std::nullopt,
         Marks(0, std::nullopt, Flag::reject, 3)},
        {file(R"(,"version":1)", "{" + name + R"(,"rotation":9})"), std::nullopt,
         Marks(0, std::nullopt, Flag::none, 1)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        if (c.error) {
            try {
                MarksFile::read(c.bytes);
                ADD_FAILURE() << "case " << i << " was read";
            } catch (const MarksFileError& e) { EXPECT_EQ(e.error(), *c.error) << "case " << i; }
        } else {
            const auto read = MarksFile::read(c.bytes);
            // An assertion that stops the test, because the next line indexes the first photo.
            ASSERT_EQ(read.photos.size(), 1u) << "case " << i;
            EXPECT_EQ(read.photos[0].marks, c.marks) << "case " << i;
        }
    }
}

TEST(MarksFile, makesTheCaptureTimeKeyInTheCameraZone) {
    const Instant late = at("2024-05-01T23:30:00Z");
    // The offset is in seconds: 7200 is two hours, which carries 23:30 over midnight into 2 May.
    const auto plusTwo = TimeZone::fixedOffset(7200);
    EXPECT_EQ(MarksFile::capturedText(late, std::nullopt, plusTwo), "2024-05-02T01:30:00");
    // Only the digits of the fraction are kept, so "12a3" gives .123, and the Arabic-Indic digit
    // below counts as one too. With no digit left, as in "abc", the dot goes as well.
    EXPECT_EQ(MarksFile::capturedText(late, "12a3", plusTwo), "2024-05-02T01:30:00.123");
    EXPECT_EQ(MarksFile::capturedText(late, "٣x0", TimeZone::utc()), "2024-05-01T23:30:00.٣0");
    EXPECT_EQ(MarksFile::capturedText(late, "abc", TimeZone::utc()), "2024-05-01T23:30:00");
    EXPECT_EQ(MarksFile::capturedText(std::nullopt, "5", plusTwo), std::nullopt);
    // The machine's own zone plays no part.
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the text getenv returned; afterwards the old
    // pointer is only tested for null.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Asia/Tokyo", 1);
    EXPECT_EQ(MarksFile::capturedText(late, "045", plusTwo), "2024-05-02T01:30:00.045");
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
}
