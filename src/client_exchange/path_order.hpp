#pragma once
#include <filesystem>

namespace varnelt {

// Orders file locations by their bytes: "a//b" and "a/b" are two locations, as they are two
// texts, where std::filesystem's own comparison would take them for one.
struct PathBytesLess {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
        return a.native() < b.native();
    }
};

}  // namespace varnelt
