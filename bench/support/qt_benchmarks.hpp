#pragma once
// The benchmarks of Qt-based code: a QCoreApplication lives while they run, as the model's
// queued answers and thread pools need one.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace varnelt::bench {

inline void runWithCoreApplication(int& argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

}  // namespace varnelt::bench
