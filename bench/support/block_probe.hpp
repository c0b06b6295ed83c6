#pragma once
// How long the main thread's event loop could not answer: a 1 ms timer notes the longest gap
// between two of its ticks while it runs. Every benchmark of a window measures its blocks so.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace varnelt::bench {

class BlockProbe {
public:
    BlockProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start(1);
    }
    BlockProbe(const BlockProbe&) = delete;
    BlockProbe& operator=(const BlockProbe&) = delete;

    qint64 longestMs() const { return longest_; }
    // The longest gap so far, the events waiting run first; the next phase starts afresh.
    qint64 take() {
        QCoreApplication::processEvents();
        return std::exchange(longest_, 0);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

}  // namespace varnelt::bench
