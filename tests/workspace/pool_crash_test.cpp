// A stack overflow on a workspace pool thread still leaves its signal section in the crash log:
// the pool gives each of its threads an alternate signal stack before its first task.
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include <gtest/gtest.h>

#include "platform/file_descriptor.hpp"
#include "support/child_environment.hpp"
#include "support/test_support.hpp"

TEST(WorkerPool, aStackOverflowOnAPoolThreadIsLogged) {
    varnelt::test::TempDir dir;
    varnelt::test::ChildEnvironment env(
        {"ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
         "use_sigaltstack=0:detect_leaks=0:allow_user_segv_handler=1",
         "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0"});
    std::string program = VARNELT_POOL_CRASH_CHILD;
    std::string folder = dir.path().string();
    char* argv[] = {program.data(), folder.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.get()), 0);
    int status = 0;
    (void)varnelt::fileops::retryOnEINTR([&] { return ::waitpid(pid, &status, 0); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string log = varnelt::test::readText(dir / "Crash.txt");
    EXPECT_TRUE(log.starts_with("Pool Child 1.0 (1)\n\nSignal: SIGSEGV\n")) << log;
    EXPECT_NE(log.find("pool_crash_child"), std::string::npos) << log;
}
