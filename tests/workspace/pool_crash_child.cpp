// A program that arms the crash watch in a folder and overflows the stack of a task on one of
// the workspace's pools: pool_crash_child <folder>.
#include <unistd.h>

#include "app_services/crash_watch.hpp"
#include "support/crash_faults.hpp"
#include "workspace/worker_pool.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    varnelt::test::withoutCoreDumps();
    varnelt::CrashWatch watch(argv[1], ::getpid());
    watch.start("Pool Child 1.0 (1)");
    watch.installHandlers();
    varnelt::workspace::WorkerPool pool;
    pool.start([] { (void)varnelt::test::recurse(0); });
    pool.waitForDone();
    return 1;
}
