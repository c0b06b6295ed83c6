/*
 * Fills DiaryEntry values by member position and turns them into the exact text of a diary file
 * without going through CullDiary. The entry builders give the caller short argument lists with
 * defaults, diaryText joins what line() returns in the order given, and writeDiary puts that text
 * on disk. makeFile stands apart: it returns the identity of the file it wrote, ready to go into a
 * marks entry.
 */
#pragma once
// Diary entries written out by hand, for diaries that a test lays down before loading, and files
// with a chosen size and modification second.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cull/diary_entry.hpp"
#include "support/test_support.hpp"

namespace varnelt::test {

// A file of `size` bytes modified at `modified` seconds since 1970.
inline FileIdentity makeFile(const std::filesystem::path& path, std::int64_t size,
                             std::int64_t modified = 1'700'000'000) {
    std::filesystem::create_directories(path.parent_path());
    writeText(path, std::string(static_cast<std::size_t>(size), 'x'));
    // The time is set after the write, which would otherwise move it to the present. The file
    // clock may count from another epoch, hence the conversion.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(
                                               std::chrono::system_clock::time_point(std::chrono::seconds(modified))));
    return FileIdentity{size, modified};
}

inline const Instant kDiaryTime = *dates::parseISO8601("2024-05-17T09:30:12Z");

inline DiaryEntry marksEntry(std::string path, std::optional<Marks> marks, std::optional<FileIdentity> identity = {},
                             std::optional<DiaryEntry::Origin> origin = {}, std::optional<double> at = {},
                             Instant time = kDiaryTime) {
    // The order is kind, path, marks, time, identity, stamp, origin, at, upTo, so the two bare
    // braces leave out stamp and upTo.
    return {DiaryEntry::Kind::marks, std::move(path), marks, time, identity, {}, origin, at, {}};
}

inline DiaryEntry sidecarEntry(std::string path, std::optional<SidecarStamp> stamp = {},
                               std::optional<double> upTo = {}, Instant time = kDiaryTime) {
    return {DiaryEntry::Kind::sidecar, std::move(path), {}, time, {}, stamp, {}, {}, upTo};
}

inline DiaryEntry viewedEntry(std::string path, Instant time = kDiaryTime) {
    return {DiaryEntry::Kind::viewed, std::move(path), {}, time, {}, {}, {}, {}, {}};
}

inline std::string diaryText(const std::vector<DiaryEntry>& entries) {
    std::string text;
    for (const auto& e : entries) text += e.line();
    return text;
}

inline void writeDiary(const std::filesystem::path& file, const std::vector<DiaryEntry>& entries) {
    std::filesystem::create_directories(file.parent_path());
    writeText(file, diaryText(entries));
}

}  // namespace varnelt::test
