#pragma once
// A system-call hook whose behaviour a test writes as a lambda, with stand-ins for free space and
// file flags.
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/sys_seam.hpp"

namespace varnelt::test {

struct ScriptedHook : sys::Hook {
    std::function<sys::Fault(sys::Call)> script;
    std::optional<std::uint64_t> space;
    std::optional<unsigned> flags;
    sys::Fault before(sys::Call call) override { return script ? script(call) : sys::Fault{}; }
    std::optional<std::uint64_t> freeSpace(const char*) override { return space; }
    std::optional<unsigned> fileFlags(int) override { return flags; }
};

}  // namespace varnelt::test
