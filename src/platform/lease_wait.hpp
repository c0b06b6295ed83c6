#pragma once
// The wait of a write for other programs to let go of a file: one that holds it open for writing
// (a read lease cannot be had meanwhile), or one that holds a lease on it (a file server's oplock
// or delegation), whose break an open of ours starts and which makes that open fail with
// EWOULDBLOCK until it is over. One deadline serves every wait of a write, or of a group of
// writes: it is set by the first wait and lasts the budget, however many files wait in turn.
#include <chrono>
#include <optional>

namespace varnelt::fileops {

class LeaseWait {
public:
    // While it lives it is the current wait of its thread (they nest: an inner one keeps the
    // deadline of the outermost, so that a group's writes share it).
    explicit LeaseWait(std::chrono::milliseconds budget);
    ~LeaseWait();
    LeaseWait(const LeaseWait&) = delete;
    LeaseWait& operator=(const LeaseWait&) = delete;

    // Sleeps a little and answers true, or answers false once the deadline has passed. The
    // first call, of this wait or of any sharing it, sets the deadline.
    bool pause();

    // The current wait of this thread, or none: an open that another program's lease holds up
    // (fileops::openFile with O_NONBLOCK) is tried again while it pauses.
    static LeaseWait* current();

private:
    LeaseWait* outer_;
    std::chrono::milliseconds budget_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace varnelt::fileops
