#pragma once
// The layer the template panel shows and edits, and the stop flag an apply shares with its
// background task.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/hash.hpp"

namespace varnelt::workspace {

struct TemplateScope {
    enum class Case : std::uint8_t { global, project, photographer };
    Case caso = Case::global;
    std::string id;  // the project's or photographer's UUID; empty for global

    static TemplateScope global() { return {}; }
    static TemplateScope project(std::string id) { return {Case::project, std::move(id)}; }
    static TemplateScope photographer(std::string id) { return {Case::photographer, std::move(id)}; }

    bool operator==(const TemplateScope&) const = default;
};

// Set by the main thread, read by an apply between photos; only under its lock.
class StopSignal {
public:
    bool value() const {
        std::lock_guard hold(lock_);
        return value_;
    }
    void set(bool value) {
        std::lock_guard hold(lock_);
        value_ = value;
    }

private:
    mutable std::mutex lock_;
    bool value_ = false;
};

}  // namespace varnelt::workspace

template <>
struct std::hash<varnelt::workspace::TemplateScope> {
    std::size_t operator()(const varnelt::workspace::TemplateScope& scope) const noexcept {
        std::size_t seed = std::hash<int>{}(static_cast<int>(scope.caso));
        if (scope.caso != varnelt::workspace::TemplateScope::Case::global)
            seed = varnelt::hashCombine(seed, std::hash<std::string>{}(scope.id));
        return seed;
    }
};
