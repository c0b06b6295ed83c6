#pragma once
// Points the family's home (and so the family folder) and the photo-lock folder at a test's own
// temporary folder, and installs a fresh notification centre that counts what is posted.
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/family_notifications.hpp"
#include "support/test_support.hpp"

namespace varnelt::test {

// Sets (or unsets, with nullopt) an environment variable and restores it when destroyed.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A home of the test's own: CFFIXED_USER_HOME and VARNELT_LOCK_DIR inside a temporary folder.
struct FamilyHome {
    TempDir dir;
    ScopedEnv home{"CFFIXED_USER_HOME", dir.path().string() + "/home"};
    ScopedEnv locks{"VARNELT_LOCK_DIR", dir.path().string() + "/locks"};
};

// Replaces the process-wide notification centre with a fresh in-process one for the test's
// lifetime, and counts the posts of the names it is asked to watch.
class PostCounter {
public:
    PostCounter() : previous_(FamilyNotifications::replaceStandard(std::make_shared<InProcessNotifications>())) {}
    ~PostCounter() {
        observations_.clear();
        FamilyNotifications::replaceStandard(previous_);
    }
    void watch(const std::string& name) {
        observations_.emplace(name, FamilyNotifications::standard()->observe(name, [this, name] { ++counts_[name]; }));
    }
    int count(const std::string& name) const {
        auto it = counts_.find(name);
        return it == counts_.end() ? 0 : it->second;
    }

private:
    std::shared_ptr<FamilyNotifications> previous_;
    std::map<std::string, int> counts_;
    std::multimap<std::string, FamilyNotifications::Observation> observations_;
};

}  // namespace varnelt::test
