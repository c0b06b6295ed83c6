/*
 * Delivers named notifications to handlers inside one process and holds the process-wide instance.
 * observe files an observer under its name in a registry; post copies the matching observers under
 * the registry lock, releases it, then runs each handler under that observer's own lock. Neither
 * post nor a stopping observation waits for an observer's lock while holding the registry's.
 */
#include "platform/family_notifications.hpp"

#include <cstdint>
#include <iostream>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace varnelt {

std::string familyNotificationName(std::string_view suffix) {
    std::string name(kFamilyPrefix);
    name += '.';
    name += suffix;
    return name;
}

namespace {

// One observer. Its own lock lets stop() wait for a delivery in progress; recursive, so that a
// handler may stop its own observation.
struct Observer {
    std::recursive_mutex mutex;
    FamilyNotifications::Handler handler;
    bool alive = true;
};

}  // namespace

struct InProcessNotifications::Registry {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::unordered_multimap<std::string, std::pair<std::uint64_t, std::shared_ptr<Observer>>> observers;
};

InProcessNotifications::InProcessNotifications() : registry_(std::make_shared<Registry>()) {}

void InProcessNotifications::post(const std::string& name) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(registry_->mutex);
        auto [first, last] = registry_->observers.equal_range(name);
        for (auto it = first; it != last; ++it) targets.push_back(it->second.second);
    }
    // Handlers run without the registry lock, so they may post and observe themselves.
    for (auto& observer : targets) {
        std::lock_guard lock(observer->mutex);
        // An observer stopped after the list was copied, perhaps by an earlier handler of this
        // same post, is skipped here.
        if (!observer->alive) continue;
        try {
            observer->handler();
        } catch (const std::exception& e) {
            std::cerr << "varnelt: observer of " << name << " failed: " << e.what() << '\n';
        } catch (...) { std::cerr << "varnelt: observer of " << name << " failed\n"; }
    }
}

FamilyNotifications::Observation InProcessNotifications::observe(const std::string& name, Handler handler) {
    auto observer = std::make_shared<Observer>();
    observer->handler = std::move(handler);
    std::uint64_t id;
    {
        std::lock_guard lock(registry_->mutex);
        id = registry_->nextId++;
        registry_->observers.emplace(name, std::make_pair(id, observer));
    }
    // Weak, so that an observation outliving the notifications object does not keep the registry
    // alive; stopping it then only clears the flag.
    std::weak_ptr<Registry> weakRegistry = registry_;
    return Observation([weakRegistry, name, id, observer] {
        {
            // Waits out a handler running on another thread; released before the registry lock is
            // taken.
            std::lock_guard lock(observer->mutex);
            observer->alive = false;
        }
        if (auto registry = weakRegistry.lock()) {
            std::lock_guard lock(registry->mutex);
            auto [first, last] = registry->observers.equal_range(name);
            for (auto it = first; it != last; ++it) {
                // Observers may share a name, so the id picks the entry: with ids 1 and 2 under
                // one name, stopping 2 leaves 1.
                if (it->second.first == id) {
                    registry->observers.erase(it);
                    break;
                }
            }
        }
    });
}

namespace {

std::mutex standardMutex;

// Hands out a reference to the slot itself, so callers hold standardMutex while they use it.
std::shared_ptr<FamilyNotifications>& standardSlot() {
    static std::shared_ptr<FamilyNotifications> instance = std::make_shared<InProcessNotifications>();
    return instance;
}

}  // namespace

std::shared_ptr<FamilyNotifications> FamilyNotifications::standard() {
    std::lock_guard lock(standardMutex);
    return standardSlot();
}

std::shared_ptr<FamilyNotifications> FamilyNotifications::replaceStandard(std::shared_ptr<FamilyNotifications> next) {
    if (!next) next = std::make_shared<InProcessNotifications>();
    std::lock_guard lock(standardMutex);
    // Only the pointer changes hands: observers registered with the previous instance are not
    // carried over.
    auto previous = std::move(standardSlot());
    standardSlot() = std::move(next);
    return previous;
}

}  // namespace varnelt
