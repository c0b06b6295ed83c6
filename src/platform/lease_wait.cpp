#include "platform/lease_wait.hpp"

#include <algorithm>
#include <thread>

namespace varnelt::fileops {

namespace {

thread_local LeaseWait* currentWait = nullptr;

// Long enough not to spin, short next to the round trip of a server's oplock break.
constexpr auto kPause = std::chrono::milliseconds(50);

}  // namespace

LeaseWait::LeaseWait(std::chrono::milliseconds budget) : outer_(currentWait), budget_(budget) { currentWait = this; }

LeaseWait::~LeaseWait() { currentWait = outer_; }

bool LeaseWait::pause() {
    if (outer_) return outer_->pause();
    const auto now = std::chrono::steady_clock::now();
    if (!deadline_) deadline_ = now + budget_;
    if (now >= *deadline_) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPause, *deadline_ - now));
    return true;
}

LeaseWait* LeaseWait::current() { return currentWait; }

}  // namespace varnelt::fileops
