#pragma once
// The faults the crash watch's child programs end with. The sanitizers must not notice them on
// their own: the watch's handlers are under test.
#include <sys/prctl.h>
#include <sys/resource.h>

namespace varnelt::test {

// No core file and no core-dump record for a crash the test asked for.
inline void withoutCoreDumps() {
    struct rlimit noCore {};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0);
}

__attribute__((noinline, no_sanitize("address", "undefined"))) inline void segfault() {
    volatile int* address = reinterpret_cast<int*>(16);
    *address = 1;
}

// Runs until the stack runs out.
__attribute__((noinline, no_sanitize("address", "undefined"))) inline int recurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;  // never: the stack runs out first
    return recurse(depth + 1) + frame[0];
}

}  // namespace varnelt::test
