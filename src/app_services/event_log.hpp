#pragma once
// An append-only log of structured events, one compact JSON object per line, capped in size
// with one rotated generation ("events.jsonl.1"). Any thread may log; the appends of one log
// are serialised.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_services/build_stamp.hpp"

namespace varnelt {

class EventLog {
public:
    enum class Kind { launch, info, error, slow, report };

    EventLog(std::filesystem::path file, std::string app, std::string version, std::int64_t maxBytes);
    EventLog(std::filesystem::path file, std::string app, const BuildStamp& stamp, std::int64_t maxBytes);
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // The shared log that writes nothing.
    static EventLog& discarding();
    // stateHome()/<app>/events.jsonl
    static std::filesystem::path defaultFile(const std::string& app);

    // Appends {"app","build"?,"commit"?,"details","kind","message","time","version"}. A message
    // that cannot be written (text that is not UTF-8) and a file that cannot be opened lose the
    // event and nothing else.
    void log(Kind kind, const std::string& message, const std::map<std::string, std::string>& details = {});

    const std::filesystem::path& file() const { return file_; }
    std::int64_t maxBytes() const { return maxBytes_; }
    bool writes() const { return writes_; }

private:
    EventLog(std::filesystem::path file, std::string app, std::string version, std::optional<std::string> build,
             std::optional<std::string> commit, std::int64_t maxBytes, bool writes);
    void append(const std::string& line);

    std::filesystem::path file_;
    std::string app_;
    std::string version_;
    std::optional<std::string> build_;
    std::optional<std::string> commit_;
    std::int64_t maxBytes_;
    bool writes_;
    std::mutex lock_;
};

std::string_view toText(EventLog::Kind kind);

}  // namespace varnelt
