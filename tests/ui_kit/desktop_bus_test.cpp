// The desktop seams against a session bus of their own: ctest runs these under dbus-run-session
// (ui_kit.desktop_bus); anywhere else they skip, so that they never meet a real desktop's portal
// or file manager.
#include <memory>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include "ui_kit/appearance.hpp"
#include "ui_kit/appearance_guard.hpp"
#include "ui_kit/desktop.hpp"
#include "ui_kit/fakes.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "support/waiting.hpp"

namespace varnelt {
namespace {

using test::waitUntil;

// Each test starts the fake portal or the file manager it needs on the private bus, and nothing of
// it may stay for the next one.
class DesktopBus : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, which is why
        // it allows for a portal that was never started.
        if (!qEnvironmentVariableIsSet("VARNELT_PRIVATE_BUS"))
            GTEST_SKIP() << "needs a session bus of its own (ctest -R ui_kit.desktop_bus)";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    void TearDown() override {
        if (portal_) {
            // Closing its input tells the portal that no more changes will come. It gets five
            // seconds to end by itself before it is killed.
            portal_->closeWriteChannel();
            if (!portal_->waitForFinished(5000)) portal_->kill();
        }
        // The guard restores the appearance but not the reduced-motion flag, which is also shared
        // by the process, so it is reset here.
        Movimento::impostaRiduci(false);
    }

    // The fake portal with these settings ("<namespace> <key> <type> <value>" each).
    void startPortal(const QStringList& settings) {
        portal_ = std::make_unique<QProcess>();
        portal_->start(QStringLiteral(VARNELT_FAKE_PORTAL), settings);
        // Waits for the program's "ready" line, so that settings are not read before the portal is
        // up and taken for a desktop without one.
        ASSERT_TRUE(portal_->waitForReadyRead(10000)) << portal_->readAllStandardError().toStdString();
        ASSERT_EQ(portal_->readLine(), QByteArray("ready\n"));
    }
    // QProcess buffers the line and sends it as events are processed, so callers wait for the
    // effect instead of checking at once.
    void changeSetting(const QByteArray& line) { portal_->write(line + '\n'); }

    std::unique_ptr<QProcess> portal_;
    test::AppearanceGuard guard_;
};

bool looksDark(QWidget& window) { return QColor(window.grab().toImage().pixel(2, 2)).lightnessF() < 0.5; }

TEST_F(DesktopBus, ASystemWindowFollowsThePortalLive) {
    startPortal({"org.freedesktop.appearance", "color-scheme", "u", "1"});
    QWidget window;
    window.resize(200, 100);
    window.show();
    // System is applied while the window is already shown and before the portal has answered, so
    // the dark look below arrives as a live change.
    Aspetto(Aspetto::system).applica();
    DesktopSettings settings;
    // Connected before the first answers are waited for, so these reach the application in the
    // same way as later changes.
    seguiDesktop(settings);
    ASSERT_TRUE(waitUntil([&] { return settings.settled(); }));
    EXPECT_TRUE(looksDark(window));
    // The portal was given no animation setting, and a missing one leaves motion as it is.
    EXPECT_FALSE(Movimento::riduci());

    changeSetting("org.freedesktop.appearance color-scheme u 2");
    // The wait is on the settings object, and the window is grabbed straight after, so the
    // application must have followed within the same change.
    ASSERT_TRUE(waitUntil([&] { return !settings.prefersDark(); }));
    EXPECT_FALSE(looksDark(window));

    changeSetting("org.gnome.desktop.interface enable-animations b false");
    EXPECT_TRUE(waitUntil([] { return Movimento::riduci(); }));
}

TEST_F(DesktopBus, ReducedMotionAndSchemeFromTheFirstReads) {
    struct Case {
        QStringList settings;  // empty: no portal on the bus
        bool dark;
        bool reduced;
    };
    // A scheme of 1 means dark; 0, no preference, counts as light, as does having no portal.
    // Motion is reduced when animations are off or the duration factor is zero, whether it comes
    // as text or as a number: "0" reduces it, 0.5 merely shortens animations and does not.
    const Case cases[] = {
        {{}, false, false},
        {{"org.freedesktop.appearance", "color-scheme", "u", "0"}, false, false},
        {{"org.gnome.desktop.interface", "enable-animations", "b", "false"}, false, true},
        {{"org.gnome.desktop.interface", "enable-animations", "b", "true"}, false, false},
        {{"org.kde.kdeglobals.KDE", "AnimationDurationFactor", "s", "0"}, false, true},
        {{"org.kde.kdeglobals.KDE", "AnimationDurationFactor", "d", "0.5"}, false, false},
        {{"org.freedesktop.appearance", "color-scheme", "u", "1", "org.kde.kdeglobals.KDE", "AnimationDurationFactor",
          "d", "0"},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.join(u' ').toStdString());
        if (!c.settings.isEmpty()) startPortal(c.settings);
        DesktopSettings settings;
        // Must also come true with no portal on the bus: a failed read counts as an answer, or the
        // first row would wait until it timed out.
        ASSERT_TRUE(waitUntil([&] { return settings.settled(); }));
        EXPECT_EQ(settings.prefersDark(), c.dark);
        EXPECT_EQ(settings.reducedMotion(), c.reduced);
        // Called by hand to end this row's portal before the next row starts another on the same
        // bus. After the reset, the framework's own TearDown finds no portal to close.
        TearDown();
        portal_.reset();
    }
}

// org.freedesktop.FileManager1 on a second connection to the same bus: it records ShowItems
// and answers, or stays silent.
class FileManagerService final : public QDBusVirtualObject {
public:
    explicit FileManagerService(bool answers) : answers_(answers) {
        // A named connection of its own makes the calls travel over the bus, as they would between
        // two programs.
        bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("varnelt-file-manager"));
        // The object is registered before the service name, so a caller that finds the name also
        // finds something behind it.
        bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this);
        registered_ = bus_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    // Gives up the name so that the next row can claim it or, in the last row, find no file
    // manager at all.
    ~FileManagerService() override {
        bus_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("varnelt-file-manager"));
    }
    bool registered() const { return registered_; }

    std::vector<QDBusMessage> calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false leaves the message unhandled, and Qt answers it with an error.
        if (message.interface() != u"org.freedesktop.FileManager1") return false;
        calls.push_back(message);
        // When silent, the call is recorded and claimed as handled but gets no reply, so the
        // caller hears nothing, not even an error, and has to run into its timeout.
        if (answers_) connection.send(message.createReply());
        return true;
    }

private:
    bool answers_;
    bool registered_ = false;
    // QDBusConnection has no default constructor, so the member starts as an unconnected one until
    // the constructor assigns the real connection.
    QDBusConnection bus_{QString()};
};

TEST_F(DesktopBus, RevealHandsTheFilesToTheFileManagerOrTheFolderToTheOpener) {
    struct Case {
        const char* name;
        std::optional<bool> answers;  // absent: no file manager on the bus
        bool byFileManager;
    };
    const Case cases[] = {
        {"answering", true, true},
        {"silent", false, false},
        {"absent", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FileManagerService> service;
        if (c.answers) {
            service = std::make_unique<FileManagerService>(*c.answers);
            ASSERT_TRUE(service->registered());
        }
        test::FakeUrlOpener opener;
        // Half a second is the limit for an answer, which keeps the silent row short.
        DBusFileManager manager(opener, QDBusConnection::sessionBus(), std::chrono::milliseconds(500));
        // A list and not a single flag, so that an outcome reported twice would fail the
        // comparison.
        std::vector<bool> outcomes;
        QObject::connect(&manager, &DBusFileManager::revealed, [&](bool by) { outcomes.push_back(by); });
        // The space and the accented letter check the encoding of the URIs: they must arrive as
        // %20 and, in UTF-8, %C3%A9.
        manager.reveal({"/photos/Shoot 1/a é.jpg", "/photos/Shoot 1/b.jpg"});
        ASSERT_TRUE(waitUntil([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes, std::vector<bool>{c.byFileManager});
        // The silent service must have received the call too: the folder is opened after asking
        // the file manager, not instead of it.
        if (service) {
            ASSERT_EQ(service->calls.size(), 1u);
            const QDBusMessage& call = service->calls.front();
            EXPECT_EQ(call.member(), QStringLiteral("ShowItems"));
            EXPECT_EQ(call.path(), QStringLiteral("/org/freedesktop/FileManager1"));
            ASSERT_EQ(call.arguments().size(), 2);
            EXPECT_EQ(call.arguments()[0].toStringList(),
                      (QStringList{"file:///photos/Shoot%201/a%20%C3%A9.jpg", "file:///photos/Shoot%201/b.jpg"}));
            EXPECT_EQ(call.arguments()[1].toString(), QString());
        }
        if (c.byFileManager) {
            EXPECT_TRUE(opener.opened.empty());
        } else {
            // Two files in one folder open that folder once, not once per file.
            EXPECT_EQ(opener.opened, std::vector<QUrl>{QUrl(QStringLiteral("file:///photos/Shoot%201"))});
        }
    }
}

}  // namespace
}  // namespace varnelt
