#pragma once
// Take-along copies: one small copy per shot of a shoot, culled away from the originals, and the
// manifest "varnelt-take-along.json" that travels with them. Making the copies is the caller's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dates.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt {

namespace DetachedReturn {

// An original as it stands on this computer now.
struct Here {
    Marks marks;
    std::optional<std::int64_t> size;
    std::optional<std::string> captured;

    friend bool operator==(const Here&, const Here&) = default;
};

}  // namespace DetachedReturn

struct DetachedCopy {
    struct Shot {
        std::string copy;                    // file name of the copy: the key of the copy's marks
        std::vector<std::string> originals;  // file names, the first standing for the shot
        std::vector<std::int64_t> sizes;     // parallel to originals; may be shorter; <= 0 unknown
        std::optional<std::string> captured;
        Marks baseline;                                 // of the first original when the copy was made
        std::optional<std::vector<std::string>> paths;  // relative to the folder, parallel to originals
        std::optional<Marks> returned;                  // the marks last brought back

        Marks current() const { return returned ? *returned : baseline; }
        // The lookup key of one original: its path when there is one, else its name; none past
        // the originals.
        std::optional<std::string> path(std::size_t at) const;
        std::vector<std::string> allPaths() const;
        // The copy starts with the baseline's rating, upright: its rotation counts from the baseline's.
        Marks copyMarks() const;
        Marks originalMarks(const Marks& fromCopy) const;
        // The identity test of one original: its recorded size, and for the first its capture time.
        bool matches(const DetachedReturn::Here& here, std::size_t index) const;

        friend bool operator==(const Shot&, const Shot&) = default;
    };

    struct Estimate {
        std::int64_t shots = 0;
        std::int64_t bytes = 0;  // saturates instead of overflowing

        explicit Estimate(std::int64_t shotCount);
        // Unknown free space fits nothing; neither does an estimate too large to add up.
        bool fits(std::optional<std::int64_t> freeBytes) const;

        friend bool operator==(const Estimate&, const Estimate&) = default;
    };

    static constexpr std::string_view fileName = "varnelt-take-along.json";
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::int64_t bytesPerShot = 1'500'000;
    static constexpr std::int64_t spareBytes = 2'000'000'000;

    std::int64_t version = currentVersion;
    std::string id;
    Instant created;
    std::string folder;  // the shoot folder holding the originals
    std::optional<std::string> disk;
    std::int64_t longSide = 0;
    std::vector<Shot> shots;
    std::optional<std::string> volume;
    std::optional<bool> recursive;

    DetachedCopy(std::string id, Instant created, std::string folder, std::optional<std::string> disk,
                 std::int64_t longSide, std::vector<Shot> shots, std::optional<std::string> volume,
                 std::optional<bool> recursive);

    // Pretty, sorted keys, "/" as "\/", no final line feed. Throws std::invalid_argument when a
    // text is not UTF-8.
    std::vector<std::uint8_t> data() const;
    // Throws nlohmann::json::exception; the version is not checked.
    static DetachedCopy read(std::span<const std::uint8_t> bytes);

    // The path below the folder, compared byte for byte; none for the folder itself and outside it.
    std::optional<std::string> relativePath(std::string_view path) const;
    std::string folderName() const;

    friend bool operator==(const DetachedCopy&, const DetachedCopy&) = default;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::DetachedCopy::Shot> {
    std::size_t operator()(const varnelt::DetachedCopy::Shot& shot) const noexcept;
};
