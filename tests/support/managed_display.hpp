#pragma once
// An X display of a chosen size with openbox managing its windows, for a test that needs a screen
// other than the window-test wrapper's, or a window manager's frames: the display starts in the
// constructor and ends in the destructor, and DISPLAY names it meanwhile, so that the programs the
// test starts (app_driver through DriverSession, xdotool, xwininfo) open and look there.
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/test_support.hpp"

namespace varnelt::test {

class ManagedDisplay {
public:
    explicit ManagedDisplay(QSize size) {
        if (const char* before = std::getenv("DISPLAY")) previous_ = before;
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        // -displayfd picks a free display and writes its number when it accepts clients.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server_.waitForStarted(10000)) throw std::runtime_error("Xvfb did not start");
        while (!server_.canReadLine())
            if (!server_.waitForReadyRead(20000)) throw std::runtime_error("Xvfb gave no display");
        name_ = ":" + trimmed(server_.readLine().toStdString());
        ::setenv("DISPLAY", name_.c_str(), 1);
        manager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager_.setStandardOutputFile(QProcess::nullDevice());
        manager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!manager_.waitForStarted(10000)) throw std::runtime_error("openbox did not start");
        // Managing once it names its check window on the root.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null || true").find("window id") == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) throw std::runtime_error("openbox does not manage " + name_);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~ManagedDisplay() {
        for (QProcess* process : {&manager_, &server_}) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        if (previous_.empty()) ::unsetenv("DISPLAY");
        else ::setenv("DISPLAY", previous_.c_str(), 1);
    }
    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    const std::string& name() const { return name_; }

    // The frame openbox put around the X window `id`: where the window is, widened by the
    // extents the manager announces; none once the window is gone.
    static std::optional<QRect> frameOf(unsigned long long id) {
        const std::string where = run("xwininfo -id " + std::to_string(id) + " 2>/dev/null || true");
        const std::string extents =
            run("xprop -id " + std::to_string(id) + " _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //; s/,//gp'");
        const auto number = [&where](const std::string& label) {
            const auto at = where.find(label);
            return at == std::string::npos ? -1 : std::atoi(where.c_str() + at + label.size());
        };
        const int x = number("Absolute upper-left X:"), y = number("Absolute upper-left Y:");
        const int width = number("Width:"), height = number("Height:");
        if (width <= 0 || height <= 0) return std::nullopt;
        int left = 0, right = 0, top = 0, bottom = 0;
        std::istringstream(extents) >> left >> right >> top >> bottom;
        return QRect(x - left, y - top, width + left + right, height + top + bottom);
    }

private:
    std::string name_;
    std::string previous_;
    QProcess server_;
    QProcess manager_;
};

}  // namespace varnelt::test
