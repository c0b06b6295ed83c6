#pragma once
// Runs the event loop until a condition holds or the time is up.
#include <chrono>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace varnelt::test {

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace varnelt::test
