// Race-bib numbers read from photos: candidate numbers of a text, the choice among a text box's
// candidates, the order of boxes, and the real recognizer on a rendered bib.
#include "credit/bib_reader.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace varnelt {
namespace {

using Numbers = std::vector<std::string>;

// Stands in for the OCR: it gives back the fixed result whatever the image, and checks on each
// call that the reader asks for the expected text height and number of candidates. An empty
// optional means that recognition failed, an empty vector that it worked and found no text.
class FakeRecognition : public TextRecognition {
public:
    explicit FakeRecognition(std::optional<std::vector<TextObservation>> result) : result_(std::move(result)) {}
    std::optional<std::vector<TextObservation>> recognize(const ImagePixels&, const Options& options) const override {
        ++calls;
        EXPECT_EQ(options.minimumTextHeight, 0.015);
        EXPECT_EQ(options.candidates, 3);
        return result_;
    }
    // Mutable because recognize is const; tests read it to prove that recognition was not even
    // started.
    mutable int calls = 0;

private:
    std::optional<std::vector<TextObservation>> result_;
};

ImagePixels blank() {
    ImagePixels image;
    image.width = image.height = 1;
    image.rgb = {255, 255, 255};
    return image;
}

// A run longer than five digits is dropped whole, not cut: "123456" gives nothing. Leading zeros
// go but one digit stays, so "000" gives "0". Repeats are kept here; recognize drops them later.
TEST(BibReader, digitRunsAreShortRunsOfASCIIDigitsInPlainDecimal) {
    const std::pair<const char*, Numbers> cases[] = {
        {"12-34", {"12", "34"}},
        {"No.7", {"7"}},
        {"123456", {}},
        {"12345", {"12345"}},
        {"0042", {"42"}},
        {"000", {"0"}},
        {"7 7\n8", {"7", "7", "8"}},
        {"\uFF14\uFF12 4\u00b92", {"4", "2"}},  // full-width and superscript digits end runs
        {"", {}},
    };
    for (const auto& [text, numbers] : cases) EXPECT_EQ(BibReader::digitRuns(text), numbers) << text;
}

// A box is its left edge and its candidates, best first. With "B4Z", "842 12", "42" the first
// gives only the unknown 4, the second gives 12, and the search stops there, so 42 is not
// reported.
TEST(BibReader, keepsKnownNumbersFromTheFirstCandidateThatHasOneLeftToRight) {
    const std::set<std::string> known{"7", "12", "42", "99"};
    const struct {
        const char* what;
        std::vector<TextObservation> boxes;
        Numbers expected;
    } cases[] = {
        {"boxes by left edge, whatever their order", {{0.6, {"12"}}, {0.1, {"42"}}}, {"42", "12"}},
        {"ties keep their order", {{0.3, {"99"}}, {0.3, {"7"}}}, {"99", "7"}},
        {"one box in the order of its text", {{0.5, {"99 then 42"}}}, {"99", "42"}},
        {"repeats dropped, the first kept", {{0.2, {"042"}}, {0.1, {"42"}}, {0.3, {"42 42"}}}, {"42"}},
        {"the second candidate when the best knows none", {{0.1, {"B4Z", "842 12", "42"}}}, {"12"}},
        {"the best alone when it knows one", {{0.1, {"7", "12 42 99"}}}, {"7"}},
        {"unknown numbers never", {{0.1, {"13 100"}}, {0.4, {"1 2 3"}}}, {}},
        {"nothing read", {}, {}},
    };
    for (const auto& [what, boxes, expected] : cases) {
        const FakeRecognition fake(boxes);
        EXPECT_EQ(BibReader::recognize(blank(), known, fake), expected) << what;
    }
}

// An empty set of known numbers is answered before the photo is opened, so even a missing file
// gives an empty list and not a failure. With numbers to look for, a file that cannot be loaded
// fails before recognition, hence the calls still at zero.
TEST(BibReader, failsWithoutAnImageOrARecognitionAndKnowsNothingWithoutNumbers) {
    test::TempDir dir;
    const FakeRecognition failing(std::nullopt), reading(std::vector<TextObservation>{{0.1, {"42"}}});
    EXPECT_EQ(BibReader::recognize(blank(), {"42"}, failing), std::nullopt);
    EXPECT_EQ(BibReader::recognize(blank(), {}, reading), Numbers{});
    EXPECT_EQ(BibReader::read(dir / "missing.jpg", {}, 2400, reading), Numbers{});
    EXPECT_EQ(reading.calls, 0);
    EXPECT_EQ(BibReader::read(dir / "missing.jpg", {"42"}, 2400, reading), std::nullopt);
    test::writeText(dir / "notes.jpg", "only words\n");
    EXPECT_EQ(BibReader::read(dir / "notes.jpg", {"42"}, 2400, reading), std::nullopt);
    EXPECT_EQ(reading.calls, 0);
}

TEST(BibReader, readsRenderedBibsThroughTesseractUprightOrStoredTurned) {
    test::TempDir dir;
    const auto upright = dir / "bibs.jpg", turned = dir / "turned.jpg";
    test::run(
        "convert -size 1600x900 xc:white -font DejaVu-Sans-Bold -pointsize 160 -fill black"
        " -annotate +120+500 0042 -annotate +1150+500 17 -quality 90 " +
        upright.string());
    // Stored a quarter turn to the left, shown upright by its orientation.
    test::run("convert " + upright.string() + " -rotate -90 -quality 90 " + turned.string() +
              " && exiftool -q -overwrite_original -Orientation#=6 " + turned.string());
    // 99 is known but not in the picture, and 42 comes before 17 because it stands further left,
    // not by value.
    const std::set<std::string> known{"42", "17", "99"};
    for (const auto& photo : {upright, turned})
        EXPECT_EQ(BibReader::read(photo, known, 2400), (Numbers{"42", "17"})) << photo.filename();
    // The turned file is stored as 900x1600; getting 1600x900 shows that the orientation was
    // applied and that a picture under the 2400 limit is not enlarged.
    const auto image = BibReader::loadImage(turned, 2400, BibReader::smallestPreviewSide);
    ASSERT_TRUE(image);
    EXPECT_EQ(std::make_pair(image->width, image->height), std::make_pair(1600u, 900u));
}

}  // namespace
}  // namespace varnelt
