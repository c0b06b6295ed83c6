/*
 * Turns clock write intents and records into JSON and back, and checks the paths in them against
 * the disk. Decoding builds a whole value from required and optional keys, and throws at the first
 * one that does not fit. It looks at the form of a path but not at the file behind it, so the path
 * checks are a separate call, to be made before a decoded value is used to write or delete.
 * Nothing here keeps state between calls.
 */
#include "capture_time/clock_write_records.hpp"

#include <sys/stat.h>

#include "photo_file/photo_file_error.hpp"
#include "platform/base64.hpp"
#include "platform/digest.hpp"
#include "platform/file_url.hpp"
#include "platform/sys_seam.hpp"
#include "platform/unicode.hpp"
#include "platform/json_read.hpp"

namespace varnelt {

namespace fs = std::filesystem;

namespace {

// The pointer returned points into j, so it must not outlive j or a change to it.
const nlohmann::json* present(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

fs::path pathFrom(const nlohmann::json& value) {
    auto path = FileURL::toPath(value.get<std::string>());
    // The dereference that follows relies on refuse throwing and not returning.
    if (!path) JsonRead::refuse("not an absolute file URL", value);
    return std::move(*path);
}

ByteVector bytesFrom(const nlohmann::json& value) {
    auto bytes = base64Decode(value.get<std::string>());
    if (!bytes) JsonRead::refuse("not padded Base64", value);
    return std::move(*bytes);
}

std::int64_t shiftFrom(const nlohmann::json& value) {
    // Without this test get would quietly truncate a fraction, reading 3.7 as 3.
    if (!value.is_number_integer()) JsonRead::refuse("shift must be an integer", value);
    // Values above INT64_MAX are held as unsigned and would wrap: 9223372036854775808 would come
    // out as the lowest negative number.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        JsonRead::refuse("shift out of range", value);
    return value.get<std::int64_t>();
}

template <class T>
std::optional<T> optionalOf(const nlohmann::json& j, const char* key) {
    // Only a missing or null key gives none; a value of the wrong type still throws from get.
    const auto* value = present(j, key);
    if (!value) return std::nullopt;
    return value->get<T>();
}

PhotoFileError refused() { return PhotoFileError::unsafe("percorso del registro non accettato"); }

// Looks at the text of the path alone. Dot parts are refused because the folder comparison in
// checkPhotoAndSidecar is textual too and resolves nothing.
bool plainAbsolute(const fs::path& path) {
    if (!path.is_absolute()) return false;
    for (const auto& part : path)
        if (part == "." || part == "..") return false;
    return true;
}

// lstat: 1 a regular file, 0 nothing there, -1 anything else or an error.
int regularFile(const fs::path& path) {
    struct stat st {};
    // Only ENOENT counts as absent. A denied folder or a file in the middle of the path gives -1,
    // so an unknown state is not taken for a free name.
    if (sys::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
    return S_ISREG(st.st_mode) ? 1 : -1;
}

void checkPhotoAndSidecar(const fs::path& url, const std::optional<fs::path>& sidecar) {
    if (!plainAbsolute(url) || regularFile(url) != 1) throw refused();
    if (!sidecar) return;
    // Comparing parents as text means the sidecar must spell the folder exactly as the photo does.
    if (!plainAbsolute(*sidecar) || sidecar->parent_path() != url.parent_path()) throw refused();
    const std::string name = unicode::lowercased(sidecar->filename().string());
    const std::string stem = unicode::lowercased(url.stem().string());
    const std::string whole = unicode::lowercased(url.filename().string());
    // For IMG_1.NEF both img_1.xmp and img_1.nef.xmp pass. The stem drops just the last extension,
    // so a.b.jpg goes with a.b.xmp.
    if (name != stem + ".xmp" && name != whole + ".xmp") throw refused();
    // Zero passes here, unlike for the photo, since a sidecar may not exist yet.
    if (regularFile(*sidecar) < 0) throw refused();
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ClockWriteIntent& intent) {
    // Drops whatever j held; ordered_json then keeps insertion order, so the order of the
    // assignments is the order of the keys.
    j = nlohmann::ordered_json::object();
    j["url"] = FileURL::fromPath(intent.url);
    j["place"] = intent.place;
    j["shift"] = intent.shift;
    j["dateBefore"] = intent.dateBefore;
    j["dateAfter"] = intent.dateAfter;
    if (intent.before) j["before"] = *intent.before;
    j["after"] = intent.after;
    if (intent.sidecar) j["sidecar"] = FileURL::fromPath(*intent.sidecar);
    // Presence decides, not length: an existing but empty sidecar still writes the key, which
    // keeps it distinct from no sidecar.
    if (intent.sidecarBefore) j["sidecarBefore"] = base64Encode(*intent.sidecarBefore);
    if (intent.sidecarAfter) j["sidecarAfter"] = base64Encode(*intent.sidecarAfter);
    j["shiftSidecarDates"] = intent.shiftSidecarDates;
}

void from_json(const nlohmann::json& j, ClockWriteIntent& intent) {
    if (!j.is_object()) JsonRead::refuse("an intent must be an object", j);
    // Filled apart and moved at the end, so a throw halfway leaves the caller's intent as it was.
    ClockWriteIntent read;
    read.url = pathFrom(j.at("url"));
    read.place = j.at("place").get<ClockMarkPlace>();
    read.shift = shiftFrom(j.at("shift"));
    read.dateBefore = j.at("dateBefore").get<std::string>();
    read.dateAfter = j.at("dateAfter").get<std::string>();
    read.before = optionalOf<ClockMark>(j, "before");
    read.after = j.at("after").get<ClockMark>();
    if (const auto* v = present(j, "sidecar")) read.sidecar = pathFrom(*v);
    if (const auto* v = present(j, "sidecarBefore")) read.sidecarBefore = bytesFrom(*v);
    if (const auto* v = present(j, "sidecarAfter")) read.sidecarAfter = bytesFrom(*v);
    read.shiftSidecarDates = j.at("shiftSidecarDates").get<bool>();
    intent = std::move(read);
}

void to_json(nlohmann::ordered_json& j, const ClockWriteRecord& record) {
    j = nlohmann::ordered_json::object();
    j["url"] = FileURL::fromPath(record.url);
    j["change"] = record.change;
    if (record.before) j["before"] = *record.before;
    j["after"] = record.after;
    j["place"] = record.place;
    if (record.sidecar) j["sidecar"] = FileURL::fromPath(*record.sidecar);
    if (record.sidecarBefore) j["sidecarBefore"] = base64Encode(*record.sidecarBefore);
    if (record.sidecarAfterDigest) j["sidecarAfterDigest"] = *record.sidecarAfterDigest;
}

void from_json(const nlohmann::json& j, ClockWriteRecord& record) {
    if (!j.is_object()) JsonRead::refuse("a record must be an object", j);
    ClockWriteRecord read;
    read.url = pathFrom(j.at("url"));
    read.change = j.at("change").get<CaptureTimeChange>();
    read.before = optionalOf<ClockMark>(j, "before");
    read.after = j.at("after").get<ClockMark>();
    read.place = j.at("place").get<ClockMarkPlace>();
    if (const auto* v = present(j, "sidecar")) read.sidecar = pathFrom(*v);
    if (const auto* v = present(j, "sidecarBefore")) read.sidecarBefore = bytesFrom(*v);
    // A digest wins when both keys are there; a null one falls through to the bytes, and with
    // neither the field stays empty.
    if (const auto* v = present(j, "sidecarAfterDigest")) read.sidecarAfterDigest = v->get<std::string>();
    else if (const auto* bytes = present(j, "sidecarAfter"))
        read.sidecarAfterDigest = ClockWrite::sidecarDigest(bytesFrom(*bytes));
    record = std::move(read);
}

namespace ClockWrite {

std::string sidecarDigest(std::span<const std::uint8_t> bytes) { return digest::hex(digest::sha256(bytes)); }

void checkPaths(const ClockWriteIntent& intent) { checkPhotoAndSidecar(intent.url, intent.sidecar); }

void checkPaths(const ClockWriteRecord& record) {
    // The change carries its own copy of the photo's path. Requiring the two to be equal lets the
    // one check below cover both.
    if (record.change.url != record.url) throw refused();
    checkPhotoAndSidecar(record.url, record.sidecar);
}

}  // namespace ClockWrite

}  // namespace varnelt
