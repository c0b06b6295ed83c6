// One running application per user: the lock, the private socket folder, the message a later
// launch sends, and who may talk to the socket.
#include "app_services/single_instance.hpp"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QStringList>

#include <gtest/gtest.h>

#include <future>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/test_support.hpp"

using namespace varnelt;
namespace fs = std::filesystem;

namespace {

using Kind = InstanceMessage::Kind;

// The span points into the text and copies nothing. A temporary passed here lives until the end of
// the full expression, which is long enough for a decode in the same statement.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs the event loop until the future is ready and gives its value.
template <class T>
T await(std::future<T>& future) {
    // The instance under test answers from this thread's event loop while the future's thread
    // waits for that answer; a plain get() here would leave both waiting. The zero timeout only
    // polls, and each turn handles events for about 10 ms at most.
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.get();
}

// lstat reports a link itself and not its target. The mask drops the file type and keeps the
// permissions with the set-id and sticky bits.
mode_t ownModeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Sends raw bytes and tells whether the instance acknowledged before closing.
bool sendRaw(const fs::path& socketPath, const std::string& raw) {
    // The waitFor calls block without an event loop, so this can run on a worker thread while the
    // test's thread serves the instance.
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath.string()));
    if (!socket.waitForConnected(2000)) return false;
    socket.write(raw.data(), static_cast<qint64>(raw.size()));
    socket.waitForBytesWritten(2000);
    // A false from waitForReadyRead covers both a connection closed without an answer and 4 s of
    // silence; either way nothing was acknowledged.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(4000)) return false;
    return socket.read(1) == "K";
}

// Gives a test its own folder and a record of what an instance signals. The connections hold the
// record by reference, so it must be alive whenever a signal can arrive.
class SingleInstanceTest : public ::testing::Test {
protected:
    // The tests put their run folder below this one; mode 0700 also stops other users on the way
    // to the socket.
    SingleInstanceTest() { ::chmod(dir.path().c_str(), 0700); }

    struct Heard {
        std::vector<InstancePaths> opens;
        int bringBacks = 0;
    };
    void listen(SingleInstance& instance, Heard& heard) {
        QObject::connect(&instance, &SingleInstance::openAsked,
                         [&heard](const InstancePaths& paths) { heard.opens.push_back(paths); });
        QObject::connect(&instance, &SingleInstance::bringBackAsked, [&heard] { ++heard.bringBacks; });
    }

    test::TempDir dir;
};

}  // namespace

TEST(InstanceMessageTest, encodesWhatFitsAndDecodesOnlyWellFormedFrames) {
    const InstanceMessage open{Kind::open, {"/photos/a.jpg", "/photos/Matrimonio Rossi"}};
    EXPECT_EQ(InstanceMessage::decode(bytes(open.encode())), open);
    EXPECT_EQ(InstanceMessage::decode(bytes(InstanceMessage{}.encode())), InstanceMessage{});
    // Relative paths never travel; with nothing left the window comes back.
    EXPECT_EQ(InstanceMessage::decode(bytes(InstanceMessage{Kind::open, {"a.jpg", "/b.jpg"}}.encode())),
              (InstanceMessage{Kind::open, {"/b.jpg"}}));
    EXPECT_EQ(InstanceMessage::decode(bytes(InstanceMessage{Kind::open, {"a.jpg"}}.encode())), InstanceMessage{});

    // 2,000 paths of 100 bytes: the frame stays within 64 KiB and keeps the first ones, in order.
    InstanceMessage many{Kind::open, {}};
    // A slash, 94 letters and five digits make 100 bytes; the numbers 10000 to 11999 keep the
    // width constant and the paths distinct.
    for (int i = 0; i < 2000; ++i) many.paths.push_back("/" + std::string(94, 'x') + std::to_string(10000 + i));
    const std::string frame = many.encode();
    EXPECT_LE(frame.size(), InstanceMessage::maxBytes);
    const auto decoded = InstanceMessage::decode(bytes(frame));
    ASSERT_TRUE(decoded);
    // The 5 is the four length bytes and the command, the 101 a path with its NUL. For 65536 bytes
    // that gives 65531 / 101 = 648 paths, 65453 bytes in all; one more would make 65554.
    EXPECT_EQ(decoded->paths.size(), (InstanceMessage::maxBytes - 5) / 101);
    EXPECT_TRUE(std::equal(decoded->paths.begin(), decoded->paths.end(), many.paths.begin()));

    const std::string nul(1, '\0');
    // A frame is a four-byte length, highest byte first, then a command letter and NUL-ended
    // paths; the length counts what follows it. Heads with zeros need the explicit size 4, as a
    // plain literal would end at its first NUL. The huge length would wrap to 3 if the head's 4
    // were added in 32 bits, and its B stands in a literal of its own so that it isn't read as a
    // hex digit.
    const struct {
        const char* name;
        std::string frame;
    } refused[] = {
        {"empty", ""},
        {"head only", std::string("\0\0\0\x01", 4)},
        {"zero length", std::string("\0\0\0\0", 4)},
        {"over 64 KiB", std::string("\0\x01\0\0", 4) + "B"},
        {"huge length",
         "\xff\xff\xff\xff"
         "B"},
        {"longer than said", std::string("\0\0\0\x01", 4) + "BB"},
        {"shorter than said", std::string("\0\0\0\x03", 4) + "B"},
        {"unknown command", std::string("\0\0\0\x01", 4) + "Q"},
        {"bring back with more", std::string("\0\0\0\x02", 4) + "B" + nul},
        {"open without paths", std::string("\0\0\0\x01", 4) + "O"},
        {"open without the last NUL", std::string("\0\0\0\x03", 4) + "O/a"},
        {"relative path", std::string("\0\0\0\x03", 4) + "Oa" + nul},
        {"empty path", std::string("\0\0\0\x05", 4) + "O/a" + nul + nul},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InstanceMessage::decode(bytes(c.frame)), std::nullopt);
    }
}

TEST_F(SingleInstanceTest, acceptsOnlyARealFolderOfOursThatNoOneElseMayEnter) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool accepted;
    };
    // Each case builds the folder in its own way and says whether it may be used. The sticky bit
    // in 01777 keeps others from deleting files but not from entering, so that folder is refused
    // too.
    const Case cases[] = {
        {"missing: made 0700", [](const fs::path&) {}, true},
        {"ours, 0700", [](const fs::path& p) { fs::create_directory(p), ::chmod(p.c_str(), 0700); }, true},
        {"open to the group", [](const fs::path& p) { fs::create_directory(p), ::chmod(p.c_str(), 0750); }, false},
        {"open to all", [](const fs::path& p) { fs::create_directory(p), ::chmod(p.c_str(), 01777); }, false},
        {"a link to a folder of ours",
         [this](const fs::path& p) {
             // The target alone would be accepted, so the refusal can only come from the link.
             fs::create_directory(dir / "real"), ::chmod((dir / "real").c_str(), 0700);
             fs::create_directory_symlink(dir / "real", p);
         },
         false},
        {"a file", [](const fs::path& p) { test::writeText(p, ""); }, false},
        {"another user's",
         [](const fs::path& p) {
             fs::create_directory(p), ::chmod(p.c_str(), 0700);
             // Only root can give a folder away. For another user the folder stays ours with mode
             // 0700, which is why this case then expects to be accepted.
             if (::geteuid() == 0) (void)::chown(p.c_str(), 65534, 65534);
         },
         ::geteuid() != 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "run";
        // remove_all deletes a link without following it, so the link's target needs a removal of
        // its own.
        fs::remove_all(dir / "real");
        fs::remove_all(folder);
        c.make(folder);
        std::string error;
        // The same folder is judged twice, by privateFolder directly and through claim, and both
        // must come to the same verdict.
        EXPECT_EQ(SingleInstance::privateFolder(folder, &error).has_value(), c.accepted) << error;
        SingleInstance instance("varnelt-test", folder);
        EXPECT_EQ(instance.claim() == SingleInstance::Claim::first, c.accepted) << instance.error();
        if (c.accepted) { EXPECT_EQ(ownModeOf(folder), 0700u); }
    }
}

TEST_F(SingleInstanceTest, aSecondLaunchHandsOverItsPathsOrAsksForTheWindowAndTheLockGoesAtRelease) {
    const fs::path folder = dir / "run";
    SingleInstance first("varnelt-test", folder);
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first) << first.error();
    Heard heard;
    listen(first, heard);
    // No permission bit for the group or for others may be set on the socket.
    EXPECT_EQ(ownModeOf(first.socketPath()) & 0077, 0u);

    SingleInstance second("varnelt-test", folder);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::another);
    const InstancePaths paths = {"/photos/a.jpg", "/photos/Matrimonio"};
    // forward blocks until the first instance answers, and that one needs this thread's event
    // loop: hence the other thread, with await running the loop.
    auto sent = std::async(std::launch::async, [&] { return second.forward(paths); });
    EXPECT_TRUE(await(sent));
    auto asked = std::async(std::launch::async, [&] { return second.forward({}); });
    EXPECT_TRUE(await(asked));
    // One entry here and one bring-back below show that the call with paths didn't also ask for
    // the window, and that the empty one opened nothing.
    EXPECT_EQ(heard.opens, std::vector<InstancePaths>{paths});
    EXPECT_EQ(heard.bringBacks, 1);

    // Quitting starts: a relaunch takes over at once, and nobody answers the old socket.
    first.release();
    EXPECT_FALSE(fs::exists(first.socketPath()));
    // No answer is expected, so this can block the test's own thread; the short limit bounds the
    // wait.
    EXPECT_FALSE(second.forward({}, std::chrono::milliseconds(200)));
    // The first object is still alive here, so the lock must have gone with release() and not with
    // the destructor.
    SingleInstance relaunch("varnelt-test", folder);
    EXPECT_EQ(relaunch.claim(), SingleInstance::Claim::first);
}

TEST_F(SingleInstanceTest, refusesOversizedMalformedAndSilentConnections) {
    SingleInstance first("varnelt-test", dir / "run");
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first) << first.error();
    Heard heard;
    listen(first, heard);
    // The length bytes say 65536, which leaves no room for the four head bytes within 64 KiB, and
    // that many bytes really follow.
    const std::string oversized = std::string("\0\x01\0\0", 4) + "O/" + std::string(65536, 'x');
    const struct {
        const char* name;
        std::string raw;
    } cases[] = {
        {"oversized", oversized},
        {"unknown command", std::string("\0\0\0\x01", 4) + "Q"},
        {"relative path", std::string("\0\0\0\x03", 4) + "Oa" + std::string(1, '\0')},
        {"two frames", std::string("\0\0\0\x01", 4) + "B" + std::string("\0\0\0\x01", 4) + "B"},
        {"says nothing", ""},
    };
    // With two frames, either would be valid alone: the bring-back count of 0 at the end shows
    // that the first isn't acted on when more follows it. The silent case sends no byte at all and
    // must end without an acknowledgement as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answered = std::async(std::launch::async, [&] { return sendRaw(first.socketPath(), c.raw); });
        EXPECT_FALSE(await(answered));
    }
    EXPECT_TRUE(heard.opens.empty());
    EXPECT_EQ(heard.bringBacks, 0);
}

TEST_F(SingleInstanceTest, anotherUserCannotReachTheSocketAndIsToldApartAtTheOtherEnd) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    const std::string client = VARNELT_INSTANCE_CLIENT;
    SingleInstance first("varnelt-test", dir / "run");
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first) << first.error();
    Heard heard;
    listen(first, heard);
    // The user part is a command prefix, empty for ourselves. The exit status is the client's: 0
    // for acknowledged, 2 for no connection. The command is captured by value because it is local
    // to this lambda, which returns before the thread is done.
    const auto runClient = [&](const std::string& user, const fs::path& socket, const char* mode) {
        const std::string command = user + client + " '" + socket.string() + "' " + mode;
        return std::async(std::launch::async, [command] { return WEXITSTATUS(std::system(command.c_str())); });
    };
    // Changing the user alone would keep root's groups, and these could still open a way in.
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    auto ours = runClient("", first.socketPath(), "send");
    // The same client run as ourselves gets its answer, so the failure of the next run comes from
    // the change of user.
    EXPECT_EQ(await(ours), 0);
    auto theirs = runClient(nobody, first.socketPath(), "send");
    EXPECT_EQ(await(theirs), 2);
    EXPECT_EQ(heard.bringBacks, 1);

    // Where a socket is open to everyone, the peer's user is what tells them apart.
    const test::TempDir open;  // reachable by everyone, unlike the fixture's folder
    const fs::path path = open / "s";
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its NUL have to fit into sun_path, 108 bytes on Linux.
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::chmod(path.c_str(), 0777);
    ASSERT_EQ(::listen(server, 2), 0);
    for (const bool other : {true, false}) {
        SCOPED_TRACE(other ? "nobody" : "us");
        // The hold mode keeps the connection open while the peer is examined, and the client ends
        // with 0 when our end closes.
        auto held = runClient(other ? nobody : "", path, "hold");
        pollfd waiting{server, POLLIN, 0};
        // Limits the wait to 5 s: if the client never connects, the test fails here and doesn't
        // hang in accept4.
        ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
        const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(SingleInstance::peerIsUs(accepted), !other);
        ::close(accepted);
        EXPECT_EQ(await(held), 0);
    }
    ::close(server);
}

TEST_F(SingleInstanceTest, aLaterLaunchSendsOnlyLocalThingsThatExist) {
    test::writeText(dir / "a.jpg", "");
    fs::create_directory(dir / "Shoot");
    const QString base = QString::fromStdString(dir.path().string());
    const QStringList arguments = {
        base + "/a.jpg",                                       // kept
        QStringLiteral("Shoot"),                               // relative: made absolute
        base + "/missing.jpg",                                 // gone
        QStringLiteral("https://example.org"),                 // not local
        QStringLiteral("file://") + base + "/Shoot/../a.jpg",  // a local URL
        QString(),
    };
    // Order and repeats are kept: a.jpg comes once from its plain path and once from the URL,
    // whose /Shoot/.. is resolved. The missing file, the web address and the empty argument drop
    // out.
    const InstancePaths expected = {dir / "a.jpg", dir / "Shoot", dir / "a.jpg"};
    EXPECT_EQ(SingleInstance::localPaths(arguments, dir.path()), expected);
    EXPECT_TRUE(SingleInstance::localPaths({QStringLiteral("https://example.org")}, dir.path()).empty());
}
