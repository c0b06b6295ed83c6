// Family notifications over the session bus: CTest runs these under their own bus
// (dbus-run-session); without a bus the cross-process ones are skipped.
#include "app_services/dbus_family_notifications.hpp"
#include "support/waiting.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

using namespace varnelt;

namespace {

// The int overload exists so that tests can give plain milliseconds; unless told otherwise a wait
// gives up after 5 s.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000) {
    return test::waitUntil(condition, std::chrono::milliseconds(milliseconds));
}

// The condition never holds, so the wait runs its full length. That gives a duplicate time to turn
// up before a test asserts that none came.
void settle(int milliseconds) {
    waitUntil([] { return false; }, milliseconds);
}

// The process id keeps two runs on one bus from hearing each other's posts, and the prefix makes
// the result a name that isFamilyName accepts.
std::string uniqueName(const char* what) { return "com.varnelt.test." + std::to_string(::getpid()) + "." + what; }

class DBusFamilyNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running. FamilyNameTest uses no fixture, so
        // it still runs without a bus.
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    }
    // The caller owns the returned process and wraps it in a unique_ptr. Only stderr is forwarded
    // to the test's own output; stdout stays readable here, because the tests compare its lines.
    static QProcess* peer(QStringList arguments) {
        auto* process = new QProcess;
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(VARNELT_BUS_PEER), arguments);
        return process;
    }
};

}  // namespace

// The prefix "com.varnelt." takes 12 bytes, so 243 more make exactly 255, which is accepted, and
// 244 make 256, which is not. The prefix alone is no name, and its final dot counts:
// "com.varneltx.changed" is refused.
TEST(FamilyNameTest, onlyTheFamilysNamesUpTo255BytesAreNotifications) {
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"com.varnelt.credit.libraryChanged", true},
        {"com.varnelt." + std::string(243, 'x'), true},
        {"com.varnelt." + std::string(244, 'x'), false},
        {"com.varnelt.", false},
        {"com.varneltx.changed", false},
        {"org.example.changed", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DBusFamilyNotifications::isFamilyName(c.name), c.accepted) << c.name;

    // Without a bus, posts stay in the process.
    DBusFamilyNotifications alone(QDBusConnection(QStringLiteral("varnelt-no-such-connection")));
    EXPECT_FALSE(alone.isOnBus());
    int heard = 0;
    // Both observers raise the same counter, so the final 1 means that the family name was
    // delivered and the foreign one was dropped even inside the process.
    auto observation = alone.observe("com.varnelt.test.alone", [&] { ++heard; });
    auto foreign = alone.observe("org.example.changed", [&] { ++heard; });
    alone.post("org.example.changed");
    alone.post("com.varnelt.test.alone");
    EXPECT_EQ(heard, 1);
}

TEST_F(DBusFamilyNotificationsTest, aPostReachesAnotherProcessAndArrivesHereOnce) {
    const std::string name = uniqueName("ours");
    const std::string foreign = "org.example." + std::to_string(::getpid());
    const std::string tooLong = "com.varnelt." + std::string(250, 'x');
    DBusFamilyNotifications ours;
    ASSERT_TRUE(ours.isOnBus());
    // Atomic because the post below runs its observers on another thread.
    std::atomic<int> heard = 0;
    auto observation = ours.observe(name, [&] { ++heard; });

    std::unique_ptr<QProcess> listener(peer({"listen", "4000", QString::fromStdString(name),
                                             QString::fromStdString(foreign), QString::fromStdString(tooLong)}));
    // D-Bus does not keep signals for listeners that subscribe later, so nothing is posted until
    // the peer has reported ready.
    ASSERT_TRUE(waitUntil([&] { return listener->canReadLine(); }));
    ASSERT_EQ(listener->readLine(), "ready\n");

    // Names that are not the family's never travel, and are not taken from the bus either.
    for (const auto& bad : {foreign, tooLong}) {
        // Each bad name goes out twice: through post(), which must not send it, and as a hand-made
        // signal, which receivers must ignore.
        ours.post(bad);
        auto raw =
            QDBusMessage::createSignal(QStringLiteral("/com/varnelt/FamilyNotifications"),
                                       QStringLiteral("com.varnelt.FamilyNotifications"), QStringLiteral("Posted"));
        raw << QString::fromStdString(bad);
        QDBusConnection::sessionBus().send(raw);
    }
    // From another thread: observers here are told before post returns.
    std::thread([&] {
        ours.post(name);
        EXPECT_EQ(heard.load(), 1);
    }).join();

    ASSERT_TRUE(waitUntil([&] { return listener->canReadLine(); }));
    // The bad names were sent first, so had one got through, its line would stand here instead.
    EXPECT_EQ(listener->readLine().toStdString(), "got " + name + "\n");
    settle(500);  // the bus's copy of our own post comes back meanwhile
    EXPECT_EQ(heard.load(), 1);
    EXPECT_FALSE(listener->canReadLine());
    listener->kill();
    listener->waitForFinished();
}

TEST_F(DBusFamilyNotificationsTest, anotherProcessesPostArrivesHereAndThereOnce) {
    const std::string name = uniqueName("theirs");
    DBusFamilyNotifications ours;
    int heard = 0;
    auto observation = ours.observe(name, [&] { ++heard; });
    std::unique_ptr<QProcess> poster(peer({"post", "1000", QString::fromStdString(name)}));
    ASSERT_TRUE(waitUntil([&] { return heard == 1; }));
    ASSERT_TRUE(poster->waitForFinished(5000));
    EXPECT_EQ(poster->exitCode(), 0);
    // The whole output is compared, so the poster must have heard its own post exactly once too.
    EXPECT_EQ(poster->readAllStandardOutput().toStdString(), "got " + name + "\n");
    settle(200);
    EXPECT_EQ(heard, 1);
}
