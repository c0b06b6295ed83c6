#pragma once
// A store over a diary in a temporary folder, photos with chosen sizes and modification
// seconds, and the diary's lines as they reached the file.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cull/cull_diary.hpp"
#include "cull/cull_store.hpp"
#include "cull/diary_builders.hpp"
#include "support/test_support.hpp"

namespace varnelt::test {

namespace fs = std::filesystem;

struct StoreHarness {
    TempDir dir;
    fs::path diaryFile = dir / "Varnelt Selects/diario.jsonl";
    std::shared_ptr<CullDiary> diary = std::make_shared<CullDiary>(diaryFile);
    CullStore store{diary};
    std::vector<CullChange> changes;

    StoreHarness() {
        store.setOnChange([this](const CullChange& change) { changes.push_back(change); });
    }

    fs::path photo(const std::string& name) const { return dir / "photos" / name; }
    std::string key(const std::string& name) const { return CullStore::pathKey(photo(name)); }
    FileIdentity make(const std::string& name, std::int64_t size, std::int64_t modified = 1'700'000'000) const {
        return makeFile(photo(name), size, modified);
    }

    // Every entry written so far, in file order.
    std::vector<DiaryEntry> entries() const {
        if (diary->flushNow() != 0) throw std::runtime_error("the diary did not write");
        if (!fs::exists(diaryFile)) return {};
        return CullDiary::entries(readBytes(diaryFile));
    }
    std::vector<std::string> lines() const {
        if (diary->flushNow() != 0) throw std::runtime_error("the diary did not write");
        std::vector<std::string> out;
        if (!fs::exists(diaryFile)) return out;
        std::string text = readText(diaryFile), line;
        for (char c : text) {
            if (c == '\n') out.push_back(std::exchange(line, {}));
            else line.push_back(c);
        }
        return out;
    }
};

}  // namespace varnelt::test
