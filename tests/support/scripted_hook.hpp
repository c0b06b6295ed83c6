#pragma once
// A system-call hook whose behaviour a test writes as a lambda, with stand-ins for free space,
// file flags and the file system's type; and a hook that fails every call from the nth on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/sys_seam.hpp"

namespace varnelt::test {

struct ScriptedHook : sys::Hook {
    std::function<sys::Fault(sys::Call)> script;
    std::optional<std::uint64_t> space;
    std::optional<unsigned> flags;
    std::optional<std::uint64_t> fileSystem;  // statfs f_type, e.g. MSDOS_SUPER_MAGIC for a card
    sys::Fault before(sys::Call call) override { return script ? script(call) : sys::Fault{}; }
    std::optional<std::uint64_t> freeSpace(const char*) override { return space; }
    std::optional<unsigned> fileFlags(int) override { return flags; }
    std::optional<std::uint64_t> fileSystemType(int) override { return fileSystem; }
};

// Fails every counted call from the nth on (1-based) with the given errno, as a disk that has
// gone away; every call is counted when `only` is empty. n = 0 never fails.
class FailFromNth : public sys::Hook {
public:
    FailFromNth(std::size_t n, int error, std::initializer_list<sys::Call> only = {})
        : n_(n), error_(error), only_(only) {}
    sys::Fault before(sys::Call call) override {
        if (!only_.empty() && std::find(only_.begin(), only_.end(), call) == only_.end()) return {};
        ++counted_;
        if (n_ == 0 || counted_ < n_) return {};
        if (!first_) first_ = call;
        return {error_};
    }
    bool fired() const { return first_.has_value(); }
    std::optional<sys::Call> firstFailed() const { return first_; }
    std::size_t counted() const { return counted_; }

private:
    std::size_t n_;
    int error_;
    std::vector<sys::Call> only_;
    std::size_t counted_ = 0;
    std::optional<sys::Call> first_;
};

}  // namespace varnelt::test
