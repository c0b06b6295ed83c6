// Test driver: reads `exiftool -json -n` output for the photos of one folder from standard input,
// makes rename subjects through the camera-bodies list, builds the preview of a preset over them
// and prints the items as JSON (one object, sorted keys).
//   preview_driver --preset FILE --bodies FILE --policy markError|addSuffix --twins cr2,jpg,xmp
//                  [--listed NAME]...
// The folder's listing is its directory scan plus the --listed names. Exits 2 on bad arguments.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dates.hpp"
#include "rename/camera_body_clock.hpp"
#include "rename/preset.hpp"
#include "rename/rename_preview.hpp"

namespace {

using namespace varnelt;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector and no error here; it is the parsing of that
// empty input that then fails.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// EXIF "2024:06:01 20:00:00" or XMP "2024-06-01T20:00:00[zone]", read as capture-calendar time.
std::optional<Instant> captureTime(std::string text) {
    // Shorter texts are refused before the fixed positions below are written to; 19 is the length
    // of a date and time down to the seconds.
    if (text.size() < 19) return std::nullopt;
    // Drops fractions and zone, so "2024-06-01T20:00:00+02:00" keeps its clock time of 20:00:00.
    text.resize(19);
    // Turns the XMP separators into the EXIF ones, so that one pattern reads both; an EXIF text
    // passes through unchanged.
    text[4] = text[7] = ':';
    text[10] = ' ';
    // Reading as UTC keeps the digits independent of the machine's zone: 20:00 on the camera is
    // 20:00 in the Instant.
    return dates::parse(text, "yyyy:MM:dd HH:mm:ss", TimeZone::utc());
}

// Gives a tag as text, or nothing if it is absent or is neither a string nor a number, such as an
// array or null.
std::optional<std::string> textOf(const nlohmann::json& photo, const char* key) {
    const auto it = photo.find(key);
    if (it == photo.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();  // -n turns an all-digit serial number into a number
    return std::nullopt;
}

// Keys that apply only to some items are left out, not written as null: the name of an existing
// file, the names of a warning, the issue of a rule and the primary index.
nlohmann::json describe(const PlannedRename& item) {
    nlohmann::json errors = nlohmann::json::array(), warnings = nlohmann::json::array();
    for (const auto& e : item.errors) {
        nlohmann::json error = {{"case", toText(e.kind)}};
        if (e.kind == NameError::Case::existingFile) error["name"] = e.name;
        errors.push_back(error);
    }
    for (const auto& w : item.warnings) {
        nlohmann::json warning = {{"case", toText(w.kind)}};
        if (!w.names.empty()) warning["names"] = w.names;
        // The issue is read only for warnings of the rule kind.
        if (w.kind == PreviewWarning::Case::rule) warning["issue"] = toText(w.issue.issue.kind);
        warnings.push_back(warning);
    }
    nlohmann::json j = {{"name", item.subject().name().fullName()},
                        {"newName", item.newName.fullName()},
                        {"status", toText(item.status())},
                        {"errors", errors},
                        {"warnings", warnings}};
    if (item.primaryIndex) j["primaryIndex"] = *item.primaryIndex;
    return j;
}

}  // namespace

int main(int argc, char** argv) {
    std::string presetPath, bodiesPath, policyText, twinText;
    std::vector<std::string> extraListed;
    // Flags and values are taken in pairs, and the bound keeps argv[i + 1] within range. A last
    // flag without a value is not read here; it makes argc even, which the check after the loop
    // refuses.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--preset") presetPath = value;
        else if (flag == "--bodies") bodiesPath = value;
        else if (flag == "--policy") policyText = value;
        else if (flag == "--twins") twinText = value;
        else if (flag == "--listed") extraListed.push_back(value);
        else return 2;
    }
    // The twins flag may be missing, unlike the other three single flags.
    if (presetPath.empty() || bodiesPath.empty() || policyText.empty() || argc % 2 != 1) return 2;
    try {
        const Preset preset = Preset::decode(readFile(presetPath));
        const auto bodiesBytes = readFile(bodiesPath);
        const CameraBodies bodies = nlohmann::json::parse(bodiesBytes.begin(), bodiesBytes.end()).get<CameraBodies>();
        // Wraps the flag in a JSON string so that it is read by the same conversion as a policy in
        // a JSON document.
        const auto policy = nlohmann::json(policyText).get<DuplicatePolicy>();
        // An empty list turns twins off.
        TwinOptions twins{!twinText.empty(), {}};
        // For "cr2,jpg" the first comma is at 3, giving "cr2"; from 4 none is found, so min
        // replaces npos by the size 7, giving "jpg", and from becomes 8, which ends the loop. A
        // trailing comma adds no empty extension.
        for (std::size_t from = 0; from < twinText.size();) {
            const auto comma = std::min(twinText.find(',', from), twinText.size());
            twins.extensions.insert(twinText.substr(from, comma - from));
            from = comma + 1;
        }

        const auto photos = nlohmann::json::parse(std::cin);
        std::vector<RenameSubject> subjects;
        RenamePreview::ExistingNames listed;
        for (const auto& photo : photos) {
            const fs::path file = photo.at("SourceFile").get<std::string>();
            // SourceFile needs a directory part: a bare "a.jpg" gives an empty folder, and
            // scanning that throws.
            const std::string folder = file.parent_path().string();
            Metadata metadata;
            // A tag that is missing or cannot be read leaves its key out of the metadata, and the
            // photo still becomes a subject.
            if (const auto date = textOf(photo, "DateTimeOriginal"))
                if (const auto at = captureTime(*date)) metadata.emplace(MetadataKey::date, MetadataValue::date(*at));
            if (const auto model = textOf(photo, "Model"))
                metadata.emplace(MetadataKey::model, MetadataValue::text(*model));
            if (const auto serial = textOf(photo, "SerialNumber"))
                metadata.emplace(MetadataKey::serial, MetadataValue::text(*serial));
            subjects.push_back(
                RenameSubject::fromMetadata(FileName::parse(file.filename().string()), folder, metadata, bodies));
            // Scans each folder once, at its first photo; otherwise every further photo would add
            // all the names again.
            if (!listed.contains(folder)) {
                auto& names = listed[folder];
                for (const auto& entry : fs::directory_iterator(folder))
                    names.push_back(entry.path().filename().string());
                names.insert(names.end(), extraListed.begin(), extraListed.end());
            }
        }

        const auto preview = RenamePreview::build(subjects, preset.stack, listed, twins, BatchOrder::captureTime,
                                                  TimeZone::current(), "nodate", policy);
        nlohmann::json items = nlohmann::json::array();
        for (const auto& item : preview.items) items.push_back(describe(item));
        nlohmann::json out = {{"items", items},
                              {"canApply", preview.canApply()},
                              {"changedFiles", preview.changedFiles},
                              {"untaggedBodies", untaggedBodies(subjects, bodies)}};
        std::cout << out.dump(2) << "\n";
        return 0;
    } catch (const std::exception& e) {
        // Standard output is written in one go at the end, so after a failure it holds no partial
        // JSON. Status 1 means that the work failed, 2 that the arguments were wrong.
        std::cerr << "preview_driver: " << e.what() << "\n";
        return 1;
    }
}
