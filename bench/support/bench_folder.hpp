#pragma once
// The scratch folders benchmarks make their photos in: one per run under /tmp, gone at exit, with
// the family's home and lock folders inside it so a run never touches the user's own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace varnelt::bench {

struct ScratchFolder {
    std::filesystem::path root;
    explicit ScratchFolder(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(root / "locks");
        ::setenv("CFFIXED_USER_HOME", (root / "home").c_str(), 1);
        ::setenv("VARNELT_LOCK_DIR", (root / "locks").c_str(), 1);
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// count copies of one photo named IMG_00000.jpg, IMG_00001.jpg, ... in folder.
inline void copyNumbered(const std::filesystem::path& original, const std::filesystem::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        std::filesystem::copy_file(original, folder / name);
    }
}

}  // namespace varnelt::bench
