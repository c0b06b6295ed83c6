#pragma once
// "Camera Bodies.json", the family's shared file of camera bodies: read without a lock (saves
// replace it whole), rewritten under the blocking lock file beside it, keeping whatever other
// applications stored in it and the camera numbers it already holds.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "vocabulary/camera_bodies.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

class CameraBodiesError : public std::exception {
public:
    enum class Case { newer, lock };

    // The file carries a version above the one this code writes.
    static CameraBodiesError newer(std::int64_t storedVersion);
    // Opening or flocking the lock file failed with this errno.
    static CameraBodiesError lock(std::int32_t errnoValue);

    Case caso() const { return caso_; }
    std::int64_t value() const { return value_; }
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const CameraBodiesError& other) const { return caso_ == other.caso_ && value_ == other.value_; }

private:
    CameraBodiesError(Case caso, std::int64_t value);
    Case caso_;
    std::int64_t value_;
    std::string text_;
};

struct CameraBodiesFile {
    std::filesystem::path url;
    bool notifies = true;

    static constexpr std::int64_t version = 1;

    // "Camera Bodies.json" in the family folder, announcing its saves.
    static CameraBodiesFile standard();
    static const std::string& changedNotification();

    // The decoded bodies; absent when the file is missing, unreadable or undecodable. Never throws.
    std::optional<CameraBodies> load() const;
    // The stored top-level version; absent when missing, unreadable or not a JSON object.
    std::optional<std::int64_t> storedVersion() const;
    // True only when the file reads and does not decode.
    bool isDamaged() const;

    // Rewrites the file with these bodies, keeping its other keys and its camera numbers. Run it
    // inside withLock. Throws ErroreFileComune (unreadable), CameraBodiesError::newer, and the
    // file-system, encoding and write errors; the file is only ever replaced whole.
    void save(const CameraBodies& bodies) const;

    // Runs body() holding the exclusive lock on the lock file beside the file.
    template <class Body>
    auto withLock(Body&& body) const -> std::invoke_result_t<Body> {
        std::filesystem::create_directories(folder());
        ScritturaSicura::FileLock held = takeLock();
        return std::forward<Body>(body)();
    }

    // Under the lock: reads the bodies (empty when missing or undecodable), applies the change, saves.
    CameraBodies update(const std::function<void(CameraBodies&)>& change) const;

    // Merges bodies received from elsewhere into the file (the file's tags and offsets win) and
    // returns the bodies in effect. Never throws.
    CameraBodies mergeIn(std::optional<std::span<const std::uint8_t>> data) const;

    static bool isUnreadable(const std::exception& error);

private:
    std::filesystem::path folder() const;
    ScritturaSicura::FileLock takeLock() const;
};

}  // namespace varnelt
