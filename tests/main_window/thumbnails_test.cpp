// Thumbnails: size and orientation by format, the stored EXIF thumbnail, one decode per picture,
// failures never cached and tried again once shown again, and a list that scrolls, resets and
// goes while decodes run.
#include <QCoreApplication>
#include <QScrollBar>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "main_window/photo_list.hpp"
#include "main_window/thumbnails.hpp"
#include "support/test_support.hpp"
#include "support/waiting.hpp"
#include "workspace/workspace_fixture.hpp"

namespace fs = std::filesystem;

namespace varnelt {
namespace {

// The bounds are loose because JPEG is lossy and ImageMagick's green is 0, 128, 0, not full green.
// Pure red fails on both its red and its green value.
bool greenish(QRgb pixel) { return qGreen(pixel) > 90 && qRed(pixel) < 80 && qBlue(pixel) < 80; }

TEST(Thumbnails, UprightAndSmallForEachFormat) {
    test::TempDir dir;
    // The paths go into shell commands unquoted, so the temporary directory's name must hold no
    // spaces.
    const auto path = [&](const char* name) { return (dir / name).string(); };
    test::run("convert -size 4000x3000 xc:red " + path("big.jpg"));
    test::run("cp " + path("big.jpg") + " " + path("turned.jpg"));
    // Orientation 6 leaves the pixels at 4000x3000 and asks for a quarter turn on display, which
    // is why 72x96 is expected where big.jpg gives 96x72.
    test::run("exiftool -q -overwrite_original -Orientation#=6 " + path("turned.jpg"));
    test::run("convert -size 160x120 xc:green " + path("thumb.jpg"));
    test::run("cp " + path("big.jpg") + " " + path("stored.jpg"));
    // The 160x120 thumbnail and the full image both scale to 96x72, so size cannot tell which was
    // used; only the colour can.
    test::run("exiftool -q -overwrite_original '-ThumbnailImage<=" + path("thumb.jpg") + "' " + path("stored.jpg"));
    test::run("cp '" + std::string(VARNELT_FIXTURES) + "/raw_cfa.dng' " + path("bayer.dng"));
    test::run("cp '" + std::string(VARNELT_FIXTURES) + "/plain.tif' " + path("tiff.NEF"));
    // The two halves are joined side by side to 1280x480. Scaled to 96 wide, the height is 480 *
    // 96 / 1280 = 36.
    test::run("convert -size 640x480 xc:red -size 640x480 xc:blue +append " + path("photo.heic"));
    test::run("printf 'not a photo' > " + path("text.jpg"));

    const struct {
        const char* name;
        std::optional<QSize> size;  // none: no picture
    } cases[] = {
        {"big.jpg", QSize(96, 72)},  {"turned.jpg", QSize(72, 96)}, {"stored.jpg", QSize(96, 72)},
        {"bayer.dng", std::nullopt},  // checked below: small and landscape
        {"tiff.NEF", std::nullopt},  {"photo.heic", QSize(96, 36)}, {"text.jpg", std::nullopt},
    };
    for (const auto& [name, size] : cases) {
        SCOPED_TRACE(name);
        const auto image = makeThumbnail(dir / name);
        // Without a size the loop checks nothing; those three files have their own checks below.
        if (size) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->size(), *size);
        }
    }
    // The stored thumbnail (green) is taken, not the image (red).
    EXPECT_TRUE(greenish(makeThumbnail(dir / "stored.jpg")->pixel(48, 36)));
    for (const char* name : {"bayer.dng", "tiff.NEF"}) {
        const auto image = makeThumbnail(dir / name);
        ASSERT_TRUE(image) << name;
        EXPECT_LE(std::max(image->width(), image->height()), 96) << name;
        EXPECT_GT(image->width(), image->height()) << name;
    }
    EXPECT_FALSE(makeThumbnail(dir / "text.jpg"));
    EXPECT_FALSE(makeThumbnail(dir / "missing.jpg"));
}

TEST(Thumbnails, OneDecodePerPictureAndFailuresTriedOncePerShowing) {
    // The cache is shared by the whole process, so entries left by another test could hide a
    // decode.
    ThumbnailCache::shared().clear();
    // Atomic because the loader runs the function below on its own threads.
    std::atomic<int> made{0};
    // The loader calls this function to get each picture, so the /shoot paths need not exist.
    ThumbnailLoader loader(nullptr, [&](const fs::path& url) -> std::optional<QImage> {
        ++made;
        if (url.filename() == "text.jpg") return std::nullopt;
        QImage image(8, 6, QImage::Format_RGB888);
        image.fill(Qt::green);
        return image;
    });
    const fs::path good = "/shoot/good.jpg", bad = "/shoot/text.jpg";
    loader.request(good);
    loader.request(good);  // in flight: not asked twice
    loader.request(bad);
    loader.waitForDone();
    // One decode for each path; the second request for good added none.
    EXPECT_EQ(made, 2);
    EXPECT_NE(ThumbnailCache::shared().find(good), nullptr);
    EXPECT_EQ(ThumbnailCache::shared().find(bad), nullptr);
    EXPECT_TRUE(loader.isFailed(bad));

    // Shown again: the cached one is not decoded; the failed one once more, then not again.
    loader.request(good);
    loader.request(bad);
    loader.waitForDone();
    // Still 2: good comes from the cache, and bad stays marked as failed until shownAgain clears
    // the way for one more try.
    EXPECT_EQ(made, 2);
    loader.shownAgain(bad);
    loader.request(bad);
    loader.waitForDone();
    loader.request(bad);
    loader.waitForDone();
    // Only the first request after shownAgain decoded; the second met the new failure.
    EXPECT_EQ(made, 3);
    EXPECT_EQ(ThumbnailCache::shared().find(bad), nullptr);

    // Two names that differ only in bytes that are not UTF-8 are two pictures.
    const fs::path latin1 = std::string("/shoot/caf\xe9.jpg"), latin1Other = std::string("/shoot/caf\xe8.jpg");
    loader.request(latin1);
    loader.waitForDone();
    EXPECT_NE(ThumbnailCache::shared().find(latin1), nullptr);
    // If the cache key were made by a lossy conversion to Unicode, both bad bytes could become the
    // same replacement character and this lookup would find the other picture.
    EXPECT_EQ(ThumbnailCache::shared().find(latin1Other), nullptr);
    loader.request(latin1Other);
    loader.waitForDone();
    EXPECT_EQ(made, 5);
}

TEST(Thumbnails, WaitingRequestsAreDroppedStartedOnesFinish) {
    ThumbnailCache::shared().clear();
    std::atomic<int> made{0};
    std::atomic<bool> release{false};
    // Each decode blocks until release is set, so the started requests are still running when the
    // drops come. The flag and counter are declared before the loader because its threads use
    // them.
    ThumbnailLoader loader(nullptr, [&](const fs::path&) -> std::optional<QImage> {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++made;
        return QImage(4, 4, QImage::Format_RGB888);
    });
    std::vector<fs::path> urls;
    for (int i = 0; i < 10; ++i) urls.push_back("/shoot/p" + std::to_string(i) + ".jpg");
    for (const auto& url : urls) loader.request(url);
    // Four run; the other six wait and are dropped as their rows scroll away.
    for (const auto& url : urls) loader.drop(url);
    // Must follow the drops: released earlier, the running decodes could finish and let waiting
    // requests start, and the count would vary.
    release = true;
    loader.waitForDone();
    EXPECT_EQ(made, 4);
    // Requests start in the order they were made, so the four that ran are p0 to p3, and p4 is the
    // first one dropped.
    for (int i = 0; i < 4; ++i) EXPECT_NE(ThumbnailCache::shared().find(urls[static_cast<std::size_t>(i)]), nullptr);
    EXPECT_EQ(ThumbnailCache::shared().find(urls[4]), nullptr);
}

class ThumbnailList : public test::WorkspaceTest {};

TEST_F(ThumbnailList, ScrollingResetsAndClosingDuringDecodes) {
    ThumbnailCache::shared().clear();
    // Converted once and then copied, which is much quicker than 200 conversions; the copies still
    // differ by path, so each needs its own decode.
    test::run("convert -size 1200x900 xc:orange " + (dir / "photos" / "one.jpg").string());
    workspace::Rows rows;
    for (int i = 0; i < 200; ++i) {
        const fs::path file = dir / "photos" / ("p" + std::to_string(i) + ".jpg");
        fs::copy_file(dir / "photos" / "one.jpg", file);
        rows.push_back(workspace::PhotoRow::make(file, i + 1, 200));
    }
    auto model = makeModel(memory);
    workspace::WindowState state;
    for (int round = 0; round < 3; ++round) {
        // The model and the state live outside the loop, so each round's list is destroyed before
        // them.
        auto list = std::make_unique<PhotoList>(*model, state);
        list->resize(800, 600);
        list->show();
        model->setRows(rows);
        list->refreshNow();
        QCoreApplication::processEvents();
        auto* bar = list->table().verticalScrollBar();
        for (int step = 0; step < 10; ++step) {
            // The steps run from the top to nine tenths of the way down. The maximum is read anew
            // each time because the reset at step 5 shortens the list.
            bar->setValue(bar->maximum() * step / 10);
            QCoreApplication::processEvents();
            if (step == 5) {
                // Takes away the first 50 of 200 rows in mid-scroll, while decodes asked for by
                // the old rows may still be running.
                model->setRows({rows.begin() + 50, rows.end()});
                list->refreshNow();
            }
        }
        // Only the last round waits for its decodes; the first two destroy the list without
        // waiting. Here the earlier decodes are drained first, then the scroll to the end brings
        // the last row into view, events are processed so that it can ask for its picture, and the
        // second wait lets that decode finish before the check.
        if (round == 2) {
            list->loader().waitForDone();
            QCoreApplication::processEvents();
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            list->loader().waitForDone();
            const int last = list->tableModel().rowCount() - 1;
            EXPECT_NE(list->tableModel().thumbnail(last), nullptr);
        }
        // The list goes while decodes may still run.
    }
}

}  // namespace
}  // namespace varnelt
