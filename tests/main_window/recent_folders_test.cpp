#include "main_window/recent_folders.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "ui_kit/kit_test_util.hpp"
#include "ui_kit/palettes.hpp"
#include "support/waiting.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

QString photos(std::int64_t n) { return QStringLiteral("%1 photos").arg(n); }

// A shown window with the view in it, and the pool the view works on. Clicked folders are
// collected in opened, so a test can compare them in click order.
struct Pannello {
    QThreadPool pool;
    QWidget window;
    RecentFoldersView* view;
    std::vector<fs::path> opened;

    Pannello(std::vector<fs::path> folders, RecentFolders::Counting counting, RecentFolders::DetachedDisk detached = {},
             RecentFolders::Action remove = {}) {
        // Set by hand because a late count may hold one thread while a newer one must still run;
        // the default depends on the machine's cores and could be one.
        pool.setMaxThreadCount(4);
        // Set on the parent window before the view is built, so the view can find it from the
        // start. Without a remove the window is left untouched, a case tested below.
        if (remove) setRemoveRecentFolder(window, std::move(remove));
        view = new RecentFoldersView(
            std::move(folders), std::move(counting), photos, std::move(detached),
            [this](const fs::path& folder) { opened.push_back(folder); }, &window, &pool);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        window.setPalette(test::chiara());
        window.resize(640, 240);
        window.show();
    }
    // The view goes first, while the window and the pool it was given still exist. Waiting for the
    // pool then ends the counting jobs, which hold references to the test's local variables.
    ~Pannello() {
        delete view;
        pool.waitForDone();
    }
    RecentFolderCard& card(std::size_t i) { return *view->cards().at(i); }
};

TEST(RecentFolders, ShowsTheLastThreeNewestFirst) {
    const auto count = [](const fs::path&) -> std::optional<std::int64_t> { return 3; };
    std::vector<fs::path> five;
    // The list runs from oldest to newest, so five[4] is the newest and must come first on screen.
    for (int i = 1; i <= 5; ++i) five.push_back("/home/user/Shoot " + std::to_string(i));
    {
        Pannello pannello(five, count);
        std::vector<fs::path> shown;
        for (RecentFolderCard* card : pannello.view->cards()) shown.push_back(card->url());
        EXPECT_EQ(shown, (std::vector<fs::path>{five[4], five[3], five[2]}));
        EXPECT_EQ(pannello.view->fillers(), 0);
        pannello.view->cardButton(five[3])->click();
        EXPECT_EQ(pannello.opened, std::vector<fs::path>{five[3]});
        EXPECT_EQ(pannello.view->cardButton(five[4])->toolTip(), "/home/user/Shoot 5");
    }
    {
        // One card takes a third of the row, two fillers the rest.
        Pannello pannello({five[0]}, count);
        ASSERT_EQ(pannello.view->cards().size(), 1u);
        EXPECT_EQ(pannello.view->fillers(), 2);
        // The row loses a 16 pixel margin on each side and two 12 pixel gaps. A view 640 wide
        // would have a row of 608 and cards of (608 - 24) / 3, about 194.7; the tolerance of 2
        // covers rounding to whole pixels.
        const int row = pannello.view->width() - 2 * 16;
        EXPECT_NEAR(pannello.view->cardButton(five[0])->width(), (row - 2 * 12) / 3.0, 2);
    }
    {
        Pannello pannello({}, count);
        EXPECT_TRUE(pannello.view->cards().empty());
        EXPECT_EQ(pannello.view->fillers(), 3);
    }
}

TEST(RecentFolders, CardsSayWhyAFolderCannotBeUsed) {
    QTemporaryDir here;
    const fs::path present = here.path().toStdString() + "/Shoot";
    fs::create_directory(present);
    const fs::path gone = here.path().toStdString() + "/Deleted";
    const fs::path onCard = "/media/user/Card/DCIM";
    std::atomic<bool> offMain = true;
    std::mutex seenLock;
    std::vector<fs::path> counted;
    const QThread* main = QThread::currentThread();
    const auto count = [&](const fs::path& folder) -> std::optional<std::int64_t> {
        offMain = offMain && QThread::currentThread() != main;
        // Several pool threads may count at once, and push_back on a shared vector is not
        // thread-safe.
        const std::lock_guard lock(seenLock);
        counted.push_back(folder);
        return folder == gone ? std::nullopt : std::optional<std::int64_t>(12);
    };
    const auto detached = [&](const fs::path& folder) -> std::optional<QString> {
        return folder == onCard ? std::optional(QStringLiteral("Card")) : std::nullopt;
    };
    std::vector<fs::path> removed;
    {
        // Cards come newest first, so the given order is reversed: card 0 is present, card 1 is
        // onCard and card 2 is gone.
        Pannello pannello({gone, onCard, present}, count, detached,
                          [&](const fs::path& folder) { removed.push_back(folder); });
        ASSERT_TRUE(test::waitUntil([&] { return pannello.card(0).count() && pannello.card(2).note(); }));
        EXPECT_EQ(pannello.card(0).statusText(), "12 photos");
        EXPECT_DOUBLE_EQ(pannello.card(0).contentOpacity(), 1);

        RecentFolderCard& unplugged = pannello.card(1);
        ASSERT_TRUE(unplugged.note());
        EXPECT_EQ(unplugged.statusText(), "Disk unplugged: Card");
        EXPECT_EQ(unplugged.badge(), "externaldrive.badge.xmark");
        EXPECT_DOUBLE_EQ(unplugged.contentOpacity(), 0.5);
        EXPECT_FALSE(unplugged.count());
        EXPECT_EQ(pannello.view->removeButton(onCard), nullptr);

        RecentFolderCard& missing = pannello.card(2);
        EXPECT_EQ(missing.statusText(), "Folder not found");
        EXPECT_DOUBLE_EQ(missing.contentOpacity(), 0.5);
        EXPECT_TRUE(missing.badge().empty());
        EXPECT_EQ(pannello.view->missing(), std::set<fs::path>{gone});
        QAbstractButton* remove = pannello.view->removeButton(gone);
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->toolTip(), "Remove from Recents");
        QAbstractButton* button = pannello.view->cardButton(gone);
        EXPECT_EQ(button->contextMenuPolicy(), Qt::ActionsContextMenu);
        ASSERT_EQ(button->actions().size(), 1);
        EXPECT_EQ(button->actions()[0]->text(), "Remove from Recents");
        remove->click();
        button->actions()[0]->trigger();
        // The button and the menu action each call the remove once. This remove only records the
        // path, so the card is still there for the second call.
        EXPECT_EQ(removed, (std::vector<fs::path>{gone, gone}));
        // The remove button sits over the card's top-trailing corner.
        const QRect corner = remove->geometry();
        EXPECT_GT(corner.left(), button->width() / 2);
        EXPECT_LT(corner.top(), 8);
        // A count still running could add its folder later, so the pool is drained before the list
        // is read. Neither the unplugged nor the missing folder may be counted.
        pannello.pool.waitForDone();
        const std::lock_guard lock(seenLock);
        EXPECT_EQ(std::count(counted.begin(), counted.end(), onCard), 0);
        EXPECT_EQ(std::count(counted.begin(), counted.end(), gone), 0);
    }
    {
        // Without a remove nothing checks that the folder exists: the count, none here, shows as a
        // blank line of the same height.
        Pannello pannello({gone, present}, count);
        ASSERT_TRUE(test::waitUntil([&] { return pannello.card(0).count() && pannello.view->cards().size() == 2; }));
        pannello.pool.waitForDone();
        // The drained pool has only posted its results. They must be delivered first, or the
        // checks below would pass merely because nothing had arrived yet.
        QCoreApplication::processEvents();
        RecentFolderCard& blank = pannello.card(1);
        EXPECT_FALSE(blank.note());
        EXPECT_FALSE(blank.count());
        EXPECT_EQ(blank.statusText(), " ");
        EXPECT_EQ(pannello.view->cardButton(gone)->contextMenuPolicy(), Qt::NoContextMenu);
        EXPECT_EQ(pannello.view->removeButton(gone), nullptr);
        const auto* line = blank.findChild<QLabel*>(QStringLiteral("status"));
        const auto* counted12 = pannello.card(0).findChild<QLabel*>(QStringLiteral("status"));
        EXPECT_EQ(line->height(), counted12->height());
        EXPECT_GT(line->height(), 0);
    }
    // Read after both panels are gone, when their destructors have waited for the last counts.
    EXPECT_TRUE(offMain);
}

TEST(RecentFolders, ALateResultOfAnOldKeyIsDropped) {
    QTemporaryDir here;
    const fs::path folder = here.path().toStdString();
    std::promise<std::int64_t> first;
    std::shared_future<std::int64_t> firstAnswer = first.get_future().share();
    std::atomic<int> calls = 0;
    const auto count = [&](const fs::path&) -> std::optional<std::int64_t> {
        if (calls++ == 0) return firstAnswer.get();  // the first run's answer comes late
        return 7;
    };
    Pannello pannello({folder}, count);
    RecentFolderCard& card = pannello.card(0);
    // The first count must have taken call 0 before the key changes; otherwise the second one
    // could take it and block on the promise.
    ASSERT_TRUE(test::waitUntil([&] { return calls.load() == 1; }));
    // The change raises the key's number from 0 to 1 and starts a second count, which answers 7
    // while the first is still blocked.
    card.volumesDidChange();
    EXPECT_EQ(card.taskKey(), (RecentFolderCard::TaskKey{folder, 1}));
    ASSERT_TRUE(test::waitUntil([&] { return card.count().has_value(); }));
    EXPECT_EQ(card.count(), 7);
    first.set_value(99);
    pannello.pool.waitForDone();
    // The late 99 must have had its chance to arrive before the card is checked again. The second
    // pass picks up events posted during the first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.count(), 7);
    EXPECT_EQ(card.statusText(), "7 photos");
}

TEST(RecentFolders, RemovableIsTheDisksFlag) {
    // A sysfs of two disks: a USB stick with one partition, and an internal disk.
    QTemporaryDir here;
    const fs::path sys = here.path().toStdString();
    fs::create_directories(sys / "devices/usb/block/sdb/sdb1");
    fs::create_directories(sys / "devices/pci/block/sda/sda2");
    fs::create_directories(sys / "class/block");
    std::ofstream(sys / "devices/usb/block/sdb/removable") << "1\n";
    // The partition file marks sdb1 as a part of a disk. It has no removable file of its own, so
    // its answer has to come from sdb, the folder above.
    std::ofstream(sys / "devices/usb/block/sdb/sdb1/partition") << "1\n";
    std::ofstream(sys / "devices/pci/block/sda/removable") << "0\n";
    std::ofstream(sys / "devices/pci/block/sda/sda2/partition") << "2\n";
    // As in a real sysfs, the class entries are relative links: class/block/sdb1 leads to
    // devices/usb/block/sdb/sdb1, and its parent folder there is the disk.
    for (const char* device : {"usb/block/sdb", "usb/block/sdb/sdb1", "pci/block/sda", "pci/block/sda/sda2"})
        fs::create_directory_symlink(fs::path("../../devices") / device,
                                     sys / "class/block" / fs::path(device).filename());
    const QString root = here.path();
    // An unknown device, a name with a path in it and an empty name are all reported as not
    // removable.
    const std::pair<const char*, bool> cases[] = {
        {"sdb", true}, {"sdb1", true}, {"sda", false}, {"sda2", false}, {"sdc", false}, {"../sdb", false}, {"", false},
    };
    for (const auto& [name, removable] : cases)
        EXPECT_EQ(RecentFolders::isRemovableBlockDevice(QString::fromUtf8(name), root), removable) << name;
}

}  // namespace
}  // namespace varnelt
