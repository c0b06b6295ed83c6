#pragma once
// Crash tests: a system-call hook that records every call and kills the process with SIGKILL
// before the nth one, and the child process that runs a write under it.
#include <csignal>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sys_seam.hpp"

namespace varnelt::test {

// Records the calls of a write and kills the process before the nth one (1-based; 0 never).
// `fault`, when set, can make a call fail, e.g. to send a replacement down another branch.
struct KillBeforeNth : sys::Hook {
    std::size_t killBefore = 0;
    std::function<sys::Fault(sys::Call)> fault;
    std::vector<sys::Call> calls;
    sys::Fault before(sys::Call call) override {
        calls.push_back(call);
        if (killBefore != 0 && calls.size() == killBefore) ::kill(::getpid(), SIGKILL);
        return fault ? fault(call) : sys::Fault{};
    }
};

// Runs `work` in a forked child under a KillBeforeNth hook that kills it before call n, and
// answers the child's id at once; reapKilled waits for it.
inline pid_t forkKilledBefore(std::size_t n, const std::function<void()>& work,
                              const std::function<sys::Fault(sys::Call)>& fault = {}) {
    pid_t pid = ::fork();
    if (pid == 0) {
        KillBeforeNth hook;
        hook.killBefore = n;
        hook.fault = fault;
        int rc = 0;
        try {
            sys::ScopedHook scoped(hook);
            work();
        } catch (...) { rc = 3; }
        ::_exit(rc);
    }
    EXPECT_GT(pid, 0) << "fork failed";
    return pid;
}

// True when the child was killed, false when it finished; an exception in the child fails the test.
inline bool reapKilled(pid_t pid) {
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "no child to wait for";
        return false;
    }
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write failed in the child";
    return false;
}

inline bool runKilledBefore(std::size_t n, const std::function<void()>& work,
                            const std::function<sys::Fault(sys::Call)>& fault = {}) {
    return reapKilled(forkKilledBefore(n, work, fault));
}

// "killed before call 7 (fsync) after write", for the trace of a kill loop.
inline std::string describeKill(const std::vector<sys::Call>& calls, std::size_t n) {
    std::string text = "killed before call " + std::to_string(n);
    if (n <= calls.size()) text += " (" + std::string(sys::toText(calls[n - 1])) + ")";
    if (n >= 2 && n - 2 < calls.size()) text += " after " + std::string(sys::toText(calls[n - 2]));
    return text;
}

// Kill rounds n = 1, 2, ... with up to `width` children running at once: each round's files are
// its own, so its child may run while the parent checks an earlier round. `start(n)` lays out
// round n and forks its child with forkKilledBefore, answering the round (a unique_ptr) with the
// child's id in its member `child`; `settle(n, round, killed)` checks the rounds in order, each
// once its child has ended, and answers false to stop. Children of rounds started past the last
// are reaped unchecked.
inline constexpr std::size_t kKillRoundsAtOnce = 3;

template <class Start, class Settle>
void killRoundsAtOnce(const std::vector<sys::Call>& calls, Start start, Settle settle,
                      std::size_t width = kKillRoundsAtOnce) {
    using Round = decltype(start(std::size_t{1}));
    std::deque<std::pair<std::size_t, Round>> running;
    std::size_t next = 1;
    for (;;) {
        while (running.size() < width) {
            running.emplace_back(next, start(next));
            ++next;
        }
        auto [n, round] = std::move(running.front());
        running.pop_front();
        SCOPED_TRACE(describeKill(calls, n));
        const bool killed = reapKilled(round->child);
        if (!settle(n, *round, killed)) break;
    }
    for (auto& [n, round] : running) {
        int status = 0;
        ::waitpid(round->child, &status, 0);
    }
}

// One round of a group write killed before call n, settled after the kill: whether the kill
// came, and how many photos then hold their new bytes (the round checks each is old or new).
struct KillRound {
    bool killed = false;
    std::size_t fresh = 0;
};

// Kills a group write of `photos` photos before each of its recorded calls in turn, then lets it
// finish: every call is a kill point once, the finished write leaves every photo new, and some
// rounds end with a new photo and some with none, so the kill points fall on both sides of the
// replacements. `start` and `settle` as for killRoundsAtOnce, `settle` answering the KillRound.
// Answers the number of kills.
template <class Start, class Settle>
std::size_t killGroupBeforeEachCall(const std::vector<sys::Call>& calls, std::size_t photos, Start start,
                                    Settle settle) {
    std::size_t kills = 0, someNew = 0;
    killRoundsAtOnce(calls, start, [&](std::size_t n, auto& round, bool killed) {
        const KillRound outcome = settle(n, round, killed);
        if (outcome.fresh > 0) ++someNew;
        if (!outcome.killed) {
            EXPECT_EQ(outcome.fresh, photos);
            return false;
        }
        ++kills;
        if (n > calls.size()) {
            ADD_FAILURE() << "the write made more calls in the child than when recorded";
            return false;
        }
        return true;
    });
    EXPECT_EQ(kills, calls.size());
    EXPECT_GT(someNew, 0u);
    EXPECT_LT(someNew, kills);
    return kills;
}

}  // namespace varnelt::test
