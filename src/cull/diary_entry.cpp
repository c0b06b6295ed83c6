/*
 * Turns diary entries into JSON lines and back. Writing goes from toJson through writeJson to one
 * line with its line feed; reading splits the bytes with diaryLines, parses each piece in
 * decodeLine and checks it in fromJson. The two directions differ in how they refuse: writing
 * throws on a time that is not finite, while reading answers with an absent entry, so a caller can
 * pass over a bad line and go on. The text forms of kinds and origins are part of the file format
 * and have to match in both directions.
 */
#include "cull/diary_entry.hpp"

#include <chrono>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/json_writer.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

namespace {

const JsonLayout kLineLayout{false, false, true, false, true};

// A present key whose value is not null; null counts as absent.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    // One lookup serves both tests. The returned pointer refers into the object and lasts only as
    // long as it does.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

std::string_view toText(DiaryEntry::Kind kind) {
    switch (kind) {
    case DiaryEntry::Kind::marks: return "marks";
    case DiaryEntry::Kind::viewed: return "viewed";
    case DiaryEntry::Kind::sidecar: return "sidecar";
    }
    // Reached only by a value outside the enumerators, which the switch does not cover.
    return "marks";
}

std::string_view toText(DiaryEntry::Origin origin) {
    switch (origin) {
    case DiaryEntry::Origin::xmp: return "xmp";
    case DiaryEntry::Origin::file: return "file";
    case DiaryEntry::Origin::moved: return "moved";
    }
    return "xmp";
}

// The match is exact, case included, and must mirror toText: a kind added there but not here would
// be written and then refused on reading.
std::optional<DiaryEntry::Kind> diaryKindFromText(std::string_view text) {
    if (text == "marks") return DiaryEntry::Kind::marks;
    if (text == "viewed") return DiaryEntry::Kind::viewed;
    if (text == "sidecar") return DiaryEntry::Kind::sidecar;
    return std::nullopt;
}

std::optional<DiaryEntry::Origin> diaryOriginFromText(std::string_view text) {
    if (text == "xmp") return DiaryEntry::Origin::xmp;
    if (text == "file") return DiaryEntry::Origin::file;
    if (text == "moved") return DiaryEntry::Origin::moved;
    return std::nullopt;
}

double secondsSince1970(Instant at) { return std::chrono::duration<double>(at.time_since_epoch()).count(); }

std::optional<Instant> instantFromSeconds(double seconds) {
    // The clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9) return std::nullopt;
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds)));
}

nlohmann::json DiaryEntry::toJson() const {
    // JSON has no form for NaN or infinity, so both times are checked before anything is built.
    for (const auto& number : {at, upTo})
        if (number && !std::isfinite(*number)) throw std::invalid_argument("a diary time is not a finite number");
    nlohmann::json j = nlohmann::json::object();
    j["kind"] = std::string(toText(kind));
    j["path"] = path;
    // An absent optional leaves its key out instead of writing null.
    if (marks) j["marks"] = *marks;
    j["time"] = dates::iso8601(time);
    if (identity) j["identity"] = *identity;
    if (stamp) j["stamp"] = *stamp;
    if (origin) j["origin"] = std::string(toText(*origin));
    if (at) j["at"] = *at;
    if (upTo) j["upTo"] = *upTo;
    return j;
}

std::string DiaryEntry::line() const {
    std::string text = writeJson(toJson(), kLineLayout);
    text.push_back('\n');
    return text;
}

std::optional<DiaryEntry> DiaryEntry::fromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    try {
        DiaryEntry entry;
        const auto* kind = member(object, "kind");
        const auto* path = member(object, "path");
        const auto* time = member(object, "time");
        // The types are checked before get_ref, which throws on a mismatch. A null value for one
        // of the three counts as missing and refuses the entry.
        if (!kind || !path || !time || !kind->is_string() || !path->is_string() || !time->is_string())
            return std::nullopt;
        auto parsedKind = diaryKindFromText(kind->get_ref<const std::string&>());
        auto parsedTime = dates::parseISO8601WholeSeconds(time->get_ref<const std::string&>());
        if (!parsedKind || !parsedTime) return std::nullopt;
        entry.kind = *parsedKind;
        entry.path = path->get<std::string>();
        entry.time = *parsedTime;
        if (const auto* v = member(object, "marks")) entry.marks = v->get<Marks>();
        if (const auto* v = member(object, "identity")) entry.identity = v->get<FileIdentity>();
        if (const auto* v = member(object, "stamp")) entry.stamp = v->get<SidecarStamp>();
        if (const auto* v = member(object, "origin")) {
            if (!v->is_string()) return std::nullopt;
            entry.origin = diaryOriginFromText(v->get_ref<const std::string&>());
            // An origin that is present but unknown refuses the whole entry, so it cannot pass for
            // an entry without one.
            if (!entry.origin) return std::nullopt;
        }
        for (auto [key, target] : {std::pair{"at", &entry.at}, std::pair{"upTo", &entry.upTo}}) {
            const auto* v = member(object, key);
            if (!v) continue;
            // Integers are accepted too: 12 is read as 12.0.
            if (!v->is_number()) return std::nullopt;
            *target = v->get<double>();
        }
        return entry;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a nested value of the wrong type or out of range
    }
}

std::optional<DiaryEntry> DiaryEntry::decodeLine(std::string_view line) {
    auto value = ScritturaSicura::parseJson({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    if (!value) return std::nullopt;
    return fromJson(*value);
}

// The views point into the given bytes, which must outlive them. The bytes of "a", two line feeds
// and "b" give "a" and "b": the empty piece is dropped, and the last one counts even without a
// line feed.
std::vector<std::string_view> diaryLines(std::span<const std::uint8_t> bytes) {
    std::vector<std::string_view> lines;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        // When no line feed was left, this steps one past the size and ends the loop.
        start = end + 1;
    }
    return lines;
}

}  // namespace varnelt
