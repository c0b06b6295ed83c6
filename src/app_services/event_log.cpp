/*
 * Turns an event into one line of JSON and appends it to a file that is moved aside when it would
 * grow too large. log() builds and serialises the event before taking the lock; append() then
 * checks the size, rotates and writes while the lock is held. No descriptor is kept between
 * events, so each append starts from the path again.
 */
#include "app_services/event_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/dates.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/folders.hpp"
#include "platform/json_writer.hpp"
#include "platform/sys_seam.hpp"
#include "platform/uuid.hpp"

namespace varnelt {

std::string_view toText(EventLog::Kind kind) {
    switch (kind) {
    case EventLog::Kind::launch: return "launch";
    case EventLog::Kind::info: return "info";
    case EventLog::Kind::error: return "error";
    case EventLog::Kind::slow: return "slow";
    case EventLog::Kind::report: return "report";
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return "info";
}

EventLog::EventLog(std::filesystem::path file, std::string app, std::string version, std::optional<std::string> build,
                   std::optional<std::string> commit, std::int64_t maxBytes, bool writes)
    : file_(std::move(file)),
      app_(std::move(app)),
      version_(std::move(version)),
      build_(std::move(build)),
      commit_(std::move(commit)),
      maxBytes_(maxBytes),
      writes_(writes) {}

EventLog::EventLog(std::filesystem::path file, std::string app, std::string version, std::int64_t maxBytes)
    : EventLog(std::move(file), std::move(app), std::move(version), std::nullopt, std::nullopt, maxBytes, true) {}

EventLog::EventLog(std::filesystem::path file, std::string app, const BuildStamp& stamp, std::int64_t maxBytes)
    : EventLog(std::move(file), std::move(app), stamp.version, stamp.build, stamp.commit, maxBytes, true) {}

EventLog& EventLog::discarding() {
    // With writes false, log() returns at its first line, so this object never creates the path or
    // consults the limit of 0.
    static EventLog log(
        std::filesystem::temp_directory_path() / ("EventLog-discarding-" + randomUUID()) / "events.jsonl", "discarding",
        "-", std::nullopt, std::nullopt, 0, false);
    return log;
}

std::filesystem::path EventLog::defaultFile(const std::string& app) {
    return folders::stateHome() / app / "events.jsonl";
}

void EventLog::log(Kind kind, const std::string& message, const std::map<std::string, std::string>& details) {
    if (!writes_) return;
    auto event = nlohmann::json::object();
    event["time"] = dates::iso8601(std::chrono::system_clock::now());
    event["app"] = app_;
    event["version"] = version_;
    event["kind"] = std::string(toText(kind));
    event["message"] = message;
    // Set before the loop so that an event without details still carries an empty object.
    event["details"] = nlohmann::json::object();
    for (const auto& [key, value] : details) event["details"][key] = value;
    if (build_) event["build"] = *build_;
    if (commit_) event["commit"] = *commit_;
    JsonLayout layout = JsonLayout::compactSorted();
    layout.escapeSlashes = true;
    std::string line;
    try {
        line = writeJson(event, layout);
    } catch (const std::exception&) { return; }
    line += '\n';
    // Without the lock, two threads that both found the file full could rotate twice, and the
    // second rename would replace the full old generation with a nearly empty one.
    std::lock_guard guard(lock_);
    append(line);
}

void EventLog::append(const std::string& line) {
    fileops::makeFolders(file_.parent_path(), 0755);
    struct stat st {};
    const std::int64_t size = sys::lstat(file_.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    // With a limit of 1000 and a file of 950 bytes, a line of 50 still fits, while one of 51
    // rotates first. A line longer than the limit is still written, after rotating.
    if (size + static_cast<std::int64_t>(line.size()) > maxBytes_) {
        std::filesystem::path rotated = file_;
        // += joins without a separator, giving events.jsonl.1, where /= would name an entry inside
        // a folder.
        rotated += ".1";
        sys::unlink(rotated.c_str());
        sys::rename(file_.c_str(), rotated.c_str());
    }
    fileops::FileDescriptor fd = fileops::openFile(file_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (!fd) return;
    fileops::writeAll(fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    (void)fd.close();
}

}  // namespace varnelt
