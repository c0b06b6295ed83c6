#pragma once
// Photos for the clock-write tests in a family home of their own (locks and user folders in the
// test's folder), and the exiftool read-back of what a clock write touches.
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "capture_time/clock_write.hpp"
#include "capture_time/photos.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"

namespace varnelt::test {

inline const Instant kClockWritten = *dates::parseISO8601("2024-05-06T07:08:09Z");

struct ClockHome {
    FamilyHome home;
    std::filesystem::path folder = home.dir / "Scatti";
    ClockHome() { std::filesystem::create_directories(folder); }

    std::filesystem::path add(const std::string& name, const ByteVector& bytes) const {
        writeBytes(folder / name, bytes);
        return folder / name;
    }
    std::filesystem::path addFixture(const std::string& name, const std::string& fixture) const {
        return add(name, readBytes(fixturePath(fixture)));
    }
    // The CR3 and, when asked, the sidecar exiftool makes of it (with the XMP dates).
    std::filesystem::path addCR3(const std::string& name, bool withSidecar) const {
        const auto photo = add(name, cr3());
        if (withSidecar) {
            auto sidecar = photo;
            sidecar.replace_extension(".xmp");
            run("exiftool -q -o '" + sidecar.string() + "' '" + photo.string() + "'");
        }
        return photo;
    }
};

inline ClockWritePlan planned(const std::filesystem::path& photo, double offset) {
    auto plan = ClockWrite::plan(photo, offset, std::string("EOS R6"), kClockWritten, TimeZone::utc());
    if (!plan) throw std::runtime_error("no plan for " + photo.string());
    return *plan;
}

// Every tag exiftool gives for the names, in the groups given ("EXIF:DateTimeOriginal").
inline std::map<std::string, std::string> exiftoolTags(const std::filesystem::path& file,
                                                       const std::string& arguments) {
    std::map<std::string, std::string> tags;
    const auto out = nlohmann::json::parse(run("exiftool -j -G1 -a " + arguments + " '" + file.string() + "'"));
    for (const auto& [key, value] : out.at(0).items()) {
        if (key == "SourceFile") continue;
        tags[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    return tags;
}

}  // namespace varnelt::test
