// A program that arms the crash watch in a folder and then ends the way it is told to, for the
// crash watch's tests: crash_child <folder> <how>.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app_services/crash_watch.hpp"
#include "support/crash_faults.hpp"

using varnelt::test::recurse;
using varnelt::test::segfault;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    varnelt::test::withoutCoreDumps();

    varnelt::CrashWatch watch(argv[1], ::getpid());
    const auto previous = watch.start("Crash Child 1.0 (1), started 2025-03-01T09:30:00Z, load address 0x1000");
    const std::string how = argv[2];
    if (how == "report") return previous ? 7 : 0;  // whether the previous run was found crashed
    watch.installHandlers();
    if (how == "segv") segfault();
    if (how == "abort") std::abort();
    if (how == "terminate") std::terminate();
    if (how == "thread") {
        std::thread([] {
            varnelt::CrashWatch::prepareThread();
            throw std::runtime_error("boom");
        }).join();
    }
    if (how == "overflow") return recurse(0);
    if (how == "two-threads") {
        // Both fault as close together as two threads can.
        std::atomic<int> ready{0};
        auto crash = [&ready] {
            varnelt::CrashWatch::prepareThread();
            ready.fetch_add(1);
            while (ready.load() < 2) {}
            segfault();
        };
        std::thread first(crash), second(crash);
        first.join();
        second.join();
    }
    if (how == "kill") ::raise(SIGKILL);
    if (how == "term") ::raise(SIGTERM);
    if (how == "term-pipe") {
        int fds[2];
        if (::pipe(fds) != 0) return 3;
        varnelt::CrashWatch::setQuitPipe(fds[1]);
        ::raise(SIGTERM);
        char byte = 0;
        if (::read(fds[0], &byte, 1) != 1 || byte != 1) return 4;
        ::raise(SIGTERM);  // the second one ends the process
        return 5;
    }
    if (how == "quit") {
        watch.finish();
        return 0;
    }
    return 1;
}
