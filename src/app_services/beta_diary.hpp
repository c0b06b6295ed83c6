#pragma once
// A short, human-readable record of what happened in the application recently (launches and
// quits, update checks, reports sent), at most 300 lines, kept in "Diary.log" and attached to
// problem reports. Used on the main thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dates.hpp"

namespace varnelt {

class BetaDiary {
public:
    static constexpr std::size_t maxLines = 300;

    // Loads the file's last 300 non-empty lines; without a file the diary lives in memory.
    explicit BetaDiary(std::optional<std::filesystem::path> fileURL);
    BetaDiary(const BetaDiary&) = delete;
    BetaDiary& operator=(const BetaDiary&) = delete;

    // Adds "<ISO 8601 time> <event>" and saves, unless the event repeats the one recorded just
    // before in this run.
    void record(const std::string& event, Instant at);
    // Rewrites the file whole (folder 0700, file 0600); failures are ignored.
    void save() const;

    const std::vector<std::string>& lines() const { return lines_; }
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

private:
    std::optional<std::filesystem::path> fileURL_;
    std::vector<std::string> lines_;
    std::optional<std::string> lastEvent_;
};

}  // namespace varnelt
