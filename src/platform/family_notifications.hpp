#pragma once
// Announcements between the applications of the family ("the camera bodies changed", "photos were
// renamed"). A notification is a name and nothing else: a receiver re-reads the shared files it
// cares about. This is the seam; the application installs a D-Bus session-bus implementation, and
// until then (and in tests) the in-process one delivers to observers of the same process.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace varnelt {

// The family's reverse-DNS prefix: every notification name and identifier of the family starts with it.
inline constexpr std::string_view kFamilyPrefix = "com.varnelt";

// kFamilyPrefix + "." + suffix, for example "com.varnelt.cameraBodiesChanged".
std::string familyNotificationName(std::string_view suffix);

class FamilyNotifications {
public:
    using Handler = std::function<void()>;

    // Ends the observation it came from when stopped or destroyed. Once stop() has returned the
    // handler is not running and is not called again.
    class Observation {
    public:
        Observation() = default;
        explicit Observation(std::function<void()> stopper) : stopper_(std::move(stopper)) {}
        Observation(Observation&& other) noexcept : stopper_(std::move(other.stopper_)) { other.stopper_ = nullptr; }
        Observation& operator=(Observation&& other) noexcept {
            if (this != &other) {
                stop();
                stopper_ = std::move(other.stopper_);
                other.stopper_ = nullptr;
            }
            return *this;
        }
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation() { stop(); }

        void stop() {
            if (auto s = std::move(stopper_)) {
                stopper_ = nullptr;
                s();
            }
        }
        bool active() const { return static_cast<bool>(stopper_); }

    private:
        std::function<void()> stopper_;
    };

    virtual ~FamilyNotifications() = default;

    // Delivers the name to every observer of it, the poster's own process included. Never throws
    // on account of a receiver.
    virtual void post(const std::string& name) = 0;
    virtual Observation observe(const std::string& name, Handler handler) = 0;

    // The process-wide instance the family's code posts to; in-process until replaced.
    static std::shared_ptr<FamilyNotifications> standard();
    // Installs another instance (null restores a fresh in-process one); returns the previous one.
    static std::shared_ptr<FamilyNotifications> replaceStandard(std::shared_ptr<FamilyNotifications> next);
};

// Delivers on the posting thread, synchronously; safe to use from any thread.
class InProcessNotifications final : public FamilyNotifications {
public:
    InProcessNotifications();
    void post(const std::string& name) override;
    Observation observe(const std::string& name, Handler handler) override;

private:
    struct Registry;
    // Shared with the observations, which may outlive this object.
    std::shared_ptr<Registry> registry_;
};

}  // namespace varnelt
