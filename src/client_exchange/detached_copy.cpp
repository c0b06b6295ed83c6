/*
 * Converts the take-along manifest to and from JSON, carries marks between a copy and its
 * originals, and estimates the disk space the copies need. read() parses the bytes and builds each
 * shot with shotFrom(), where a missing required member or a wrong type throws; data() goes the
 * other way through shotJson(). When a copy comes back, originalMarks() turns its marks into marks
 * for the originals, path() gives the key to look each original up by, and matches() tells whether
 * the file found there is still the recorded one.
 */
#include "client_exchange/detached_copy.hpp"

#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "client_exchange/json_fields.hpp"
#include "platform/hash.hpp"
#include "platform/json_writer.hpp"
#include "vocabulary/photo_turn.hpp"

namespace varnelt {

namespace js = exchange_json;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::vector<std::string> texts(const nlohmann::json& j, const char* key) {
    std::vector<std::string> out;
    for (const auto& v : js::array(j, key)) out.push_back(js::textValue(v, key));
    return out;
}

// The lengths of "originals", "sizes" and "paths" are not compared here, so code that indexes one
// list by another must check the bounds itself, as path() and matches() do.
DetachedCopy::Shot shotFrom(const nlohmann::json& j) {
    DetachedCopy::Shot shot;
    shot.copy = js::text(j, "copy");
    shot.originals = texts(j, "originals");
    for (const auto& v : js::array(j, "sizes")) shot.sizes.push_back(js::integerValue(v, "sizes"));
    shot.captured = js::optionalText(j, "captured");
    // at() throws when the member is absent, so a shot without a baseline is refused rather than
    // read with empty marks.
    shot.baseline = js::object(j).at("baseline").get<Marks>();
    if (js::optionalMember(j, "paths")) shot.paths = texts(j, "paths");
    if (const auto* r = js::optionalMember(j, "returned")) shot.returned = r->get<Marks>();
    return shot;
}

nlohmann::json shotJson(const DetachedCopy::Shot& shot) {
    nlohmann::json j = {
        {"copy", shot.copy}, {"originals", shot.originals}, {"sizes", shot.sizes}, {"baseline", shot.baseline}};
    if (shot.captured) j["captured"] = *shot.captured;
    if (shot.paths) j["paths"] = *shot.paths;
    if (shot.returned) j["returned"] = *shot.returned;
    return j;
}

}  // namespace

// ---- shot

std::optional<std::string> DetachedCopy::Shot::path(std::size_t at) const {
    // With originals {a, b} and paths {x/a}, path(0) is "x/a", path(1) falls back to "b" and
    // path(2) is none.
    if (at >= originals.size()) return std::nullopt;
    if (paths && paths->size() > at) return (*paths)[at];
    return originals[at];
}

std::vector<std::string> DetachedCopy::Shot::allPaths() const {
    std::vector<std::string> out;
    // The dereference holds because i stays below originals.size(), and path() gives none only
    // from there on.
    for (std::size_t i = 0; i < originals.size(); ++i) out.push_back(*path(i));
    return out;
}

Marks DetachedCopy::Shot::copyMarks() const { return Marks(baseline.stars, baseline.color, baseline.flag, 0); }

// The rotation builds on the baseline and not on `returned`, so bringing the same copy marks back
// a second time gives the same result instead of turning the original further.
Marks DetachedCopy::Shot::originalMarks(const Marks& fromCopy) const {
    return Marks(fromCopy.stars, fromCopy.color, fromCopy.flag,
                 PhotoTurn::compose(fromCopy.rotation, baseline.rotation));
}

bool DetachedCopy::Shot::matches(const DetachedReturn::Here& here, std::size_t index) const {
    // The bounds test must come before sizes[index]. A size unknown on either side counts as a
    // mismatch, so an original with a recorded size of 0 is never matched.
    if (index >= sizes.size() || sizes[index] <= 0 || !here.size || *here.size != sizes[index]) return false;
    // Capture times can only rule a file out when both are known; if either is absent, the size
    // alone decides.
    if (index == 0 && captured && here.captured && *captured != *here.captured) return false;
    return true;
}

// ---- estimate

DetachedCopy::Estimate::Estimate(std::int64_t shotCount) : shots(shotCount) {
    // Dividing the limit first avoids a signed overflow, which would be undefined. Two shots give
    // 3,000,000 bytes; a count above kMax / bytesPerShot gives kMax.
    if (shotCount > kMax / bytesPerShot) bytes = kMax;
    else if (shotCount < kMin / bytesPerShot) bytes = kMin;
    else bytes = shotCount * bytesPerShot;
}

bool DetachedCopy::Estimate::fits(std::optional<std::int64_t> freeBytes) const {
    if (!freeBytes) return false;
    // Subtracting from kMax keeps the sum below from overflowing. For 1,000 shots that sum is
    // 1,500,000,000 + 2,000,000,000, so 3,500,000,000 free bytes just fit.
    if (bytes > kMax - spareBytes) return false;
    return *freeBytes >= bytes + spareBytes;
}

// ---- manifest

DetachedCopy::DetachedCopy(std::string id_, Instant created_, std::string folder_, std::optional<std::string> disk_,
                           std::int64_t longSide_, std::vector<Shot> shots_, std::optional<std::string> volume_,
                           std::optional<bool> recursive_)
    : id(std::move(id_)),
      created(created_),
      folder(std::move(folder_)),
      disk(std::move(disk_)),
      longSide(longSide_),
      shots(std::move(shots_)),
      volume(std::move(volume_)),
      recursive(recursive_) {}

std::vector<std::uint8_t> DetachedCopy::data() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& shot : shots) list.push_back(shotJson(shot));
    nlohmann::json j = {{"version", version},
                        {"id", id},
                        {"created", js::dateText(created)},
                        {"folder", folder},
                        {"longSide", longSide},
                        {"shots", std::move(list)}};
    // Absent values are left out rather than written as null; read() takes both the same way.
    if (disk) j["disk"] = *disk;
    if (volume) j["volume"] = *volume;
    if (recursive) j["recursive"] = *recursive;
    JsonLayout layout;
    layout.escapeSlashes = true;
    const std::string text = writeJson(j, layout);
    return {text.begin(), text.end()};
}

DetachedCopy DetachedCopy::read(std::span<const std::uint8_t> bytes) {
    const auto j = js::parse(bytes);
    std::vector<Shot> shots;
    for (const auto& s : js::array(j, "shots")) shots.push_back(shotFrom(s));
    std::optional<bool> recursive;
    if (const auto* r = js::optionalMember(j, "recursive")) {
        if (!r->is_boolean()) throw nlohmann::json::type_error::create(302, "\"recursive\" must be a boolean", r);
        recursive = r->get<bool>();
    }
    DetachedCopy copy(js::text(j, "id"), js::date(j, "created"), js::text(j, "folder"), js::optionalText(j, "disk"),
                      js::integer(j, "longSide"), std::move(shots), js::optionalText(j, "volume"), recursive);
    // The constructor leaves version at currentVersion, so the file's own number is put in
    // afterwards and data() writes it back unchanged.
    copy.version = js::integer(j, "version");
    return copy;
}

std::optional<std::string> DetachedCopy::relativePath(std::string_view path) const {
    std::string base = folder;
    // The closing slash keeps a sibling out: for folder "/p/shoot", "/p/shoot/a/b.jpg" gives
    // "a/b.jpg" while "/p/shoot2/b.jpg" gives none.
    if (base.empty() || base.back() != '/') base.push_back('/');
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return std::nullopt;
    return std::string(path.substr(base.size()));
}

std::string DetachedCopy::folderName() const {
    // filename() is empty for a path that ends in a slash, so "/p/shoot/" is trimmed to give
    // "shoot". The size test keeps "/" itself from becoming empty.
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return std::filesystem::path(f).filename().string();
}

}  // namespace varnelt

// Covers the fields that equality compares, with fixed numbers standing in for an absent capture
// time or returned marks. Absent and empty paths hash alike although such shots compare unequal,
// which a hash may do.
std::size_t std::hash<varnelt::DetachedCopy::Shot>::operator()(const varnelt::DetachedCopy::Shot& s) const noexcept {
    using varnelt::hashCombine;
    std::size_t h = std::hash<std::string>{}(s.copy);
    for (const auto& o : s.originals) h = hashCombine(h, std::hash<std::string>{}(o));
    for (auto size : s.sizes) h = hashCombine(h, std::hash<std::int64_t>{}(size));
    h = hashCombine(h, s.captured ? std::hash<std::string>{}(*s.captured) : 0x3u);
    h = hashCombine(h, std::hash<varnelt::Marks>{}(s.baseline));
    if (s.paths)
        for (const auto& p : *s.paths) h = hashCombine(h, std::hash<std::string>{}(p));
    return hashCombine(h, s.returned ? std::hash<varnelt::Marks>{}(*s.returned) : 0x5u);
}
