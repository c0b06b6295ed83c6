// A program that arms the crash watch in a folder and overflows the stack of a task on one of
// the workspace's pools: pool_crash_child <folder>.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app_services/crash_watch.hpp"
#include "workspace/worker_pool.hpp"

namespace {

// The sanitizers must not notice the fault on their own: the watch's handler is under test.
__attribute__((noinline, no_sanitize("address", "undefined"))) int recurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;  // never: the stack runs out first
    return recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    struct rlimit noCore {};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0);
    varnelt::CrashWatch watch(argv[1], ::getpid());
    watch.start("Pool Child 1.0 (1)");
    watch.installHandlers();
    varnelt::workspace::WorkerPool pool;
    pool.start([] { (void)recurse(0); });
    pool.waitForDone();
    return 1;
}
