#pragma once
// One run of app_driver for a test: started with arguments in the wrapper's home, spoken to
// through its probe, and waited for.
#include <QLocalSocket>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace varnelt::test {

// `count` small JPEGs with a capture date and no credit, photo_0001.jpg onwards.
inline std::vector<std::filesystem::path> makePhotos(const std::filesystem::path& folder, int count) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path first = folder / "photo_0001.jpg";
    run("convert -size 16x16 xc:gray '" + first.string() + "' && exiftool -q -overwrite_original " +
        "-DateTimeOriginal='2024:05:01 10:00:00' '" + first.string() + "'");
    std::vector<std::filesystem::path> photos{first};
    for (int i = 2; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo_%04d.jpg", i);
        std::filesystem::copy_file(first, folder / name);
        photos.push_back(folder / name);
    }
    return photos;
}

class DriverSession {
public:
    // A later launch of the program: its exit code, or -1 when it did not end within 20 s.
    static int runAgain(const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(VARNELT_APP_DRIVER), arguments);
        if (!process.waitForFinished(20000)) return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128;
    }

    explicit DriverSession(const QStringList& arguments) {
        socketPath_ = (std::filesystem::temp_directory_path() /
                       ("varnelt-probe-" + std::to_string(::getpid()) + "-" + std::to_string(++serial())))
                          .string();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VARNELT_PROBE_SOCKET"), QString::fromStdString(socketPath_));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral(VARNELT_APP_DRIVER), arguments);
        if (!process_.waitForStarted(10000)) throw std::runtime_error("app_driver did not start");
        // A loaded machine (a 2-core CI running tests side by side) can take well over 10 s to bring
        // a sanitized program up; the wait ends as soon as it answers or ends.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (process_.state() == QProcess::NotRunning)
                throw std::runtime_error("app_driver ended before its probe answered");
            socket_.connectToServer(QString::fromStdString(socketPath_));
            if (socket_.waitForConnected(100)) {
                // The launch card keeps the windows off screen for a while; the tests look at once.
                ask({{"op", "dismissSplash"}});
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("the probe did not answer");
    }
    ~DriverSession() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    nlohmann::json ask(const nlohmann::json& request) {
        socket_.write(QByteArray::fromStdString(request.dump() + "\n"));
        socket_.flush();
        while (!socket_.canReadLine())
            if (!socket_.waitForReadyRead(20000)) throw std::runtime_error("no answer to " + request.dump());
        return nlohmann::json::parse(socket_.readLine().toStdString());
    }
    nlohmann::json find(const std::string& name) { return ask({{"op", "find"}, {"name", name}}); }
    nlohmann::json state() { return ask({{"op", "state"}}); }
    void click(const std::string& name) {
        ASSERT_TRUE(ask({{"op", "click"}, {"name", name}}).value("ok", false)) << name;
    }

    // Polls until `done` holds, for at most `limit`.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool waitUntilVisible(const std::string& name) {
        return waitUntil([&] { return find(name).value("visible", false); });
    }
    // The whole screen, kept beside the test binary.
    void screenshot(const std::string& fileName) {
        std::filesystem::create_directories(VARNELT_ARTEFACTS);
        EXPECT_TRUE(
            ask({{"op", "screenshot"}, {"file", std::string(VARNELT_ARTEFACTS) + "/" + fileName}}).value("ok", false));
    }

    // Speaks to the probe of whichever instance listens on this session's socket now (a relaunch
    // of the program inherits it); false when none answers within `limit`.
    bool reconnect(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        socket_.abort();
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            socket_.connectToServer(QString::fromStdString(socketPath_));
            if (socket_.waitForConnected(100)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The exit code once the program ended, or -1 when it still runs after `limit`.
    int exitCode(std::chrono::milliseconds limit) {
        if (!process_.waitForFinished(static_cast<int>(limit.count()))) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : 128;
    }
    qint64 pid() const { return process_.processId(); }

private:
    static int& serial() {
        static int n = 0;
        return n;
    }
    std::string socketPath_;
    QProcess process_;
    QLocalSocket socket_;
};

}  // namespace varnelt::test
