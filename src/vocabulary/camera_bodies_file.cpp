/*
 * Reads, rewrites and merges the shared JSON file of camera bodies. Plain reads take no lock;
 * update and mergeIn take it, read the file again inside it and then call save, so that no other
 * lock holder's change is lost between reading and writing. The save step starts from the JSON
 * already on disk, replaces the parts it owns, writes the result atomically and then announces it.
 * Reading for display tolerates failures, whereas update reports them, because there a failed read
 * could lead to overwriting good data.
 */
#include "vocabulary/camera_bodies_file.hpp"

#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/atomic_replace.hpp"
#include "platform/family_notifications.hpp"
#include "platform/json_read.hpp"
#include "platform/json_writer.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/errore_file_comune.hpp"
#include "vocabulary/lettura_sicura.hpp"

namespace varnelt {

namespace {

// Bytes that are not JSON and JSON that breaks the decoding rules both come back absent, so
// callers see a single "undecodable" case.
std::optional<CameraBodies> decodeBytes(std::span<const std::uint8_t> bytes) {
    auto json = ScritturaSicura::parseJson(bytes);
    if (!json) return std::nullopt;
    return CameraBodies::decode(*json);
}

}  // namespace

// The text is composed here because what() is noexcept and returns a pointer, which has to refer
// to a string the exception owns. The value is a file version for newer and an errno for lock.
CameraBodiesError::CameraBodiesError(Case caso, std::int64_t value) : caso_(caso), value_(value) {
    switch (caso_) {
    case Case::newer:
        text_ = "«Camera Bodies.json» l'ha salvato un'app Varnelt più nuova (versione " + std::to_string(value_) +
                "): aggiorna questa app prima di cambiarlo. Non si è perso niente.";
        break;
    case Case::lock:
        text_ = "Non riesco a bloccare «Camera Bodies.json» (" + std::string(std::strerror(static_cast<int>(value_))) +
                "): non l'ho toccato. Riprova.";
        break;
    }
}

CameraBodiesError CameraBodiesError::newer(std::int64_t storedVersion) { return {Case::newer, storedVersion}; }
CameraBodiesError CameraBodiesError::lock(std::int32_t errnoValue) { return {Case::lock, errnoValue}; }

CameraBodiesFile CameraBodiesFile::standard() { return {CasaComune::cartella() / "Camera Bodies.json", true}; }

const std::string& CameraBodiesFile::changedNotification() {
    static const std::string name = familyNotificationName("cameraBodiesChanged");
    return name;
}

// A bare file name has an empty parent path; "." gives withLock a real directory to create.
std::filesystem::path CameraBodiesFile::folder() const {
    return url.parent_path().empty() ? std::filesystem::path(".") : url.parent_path();
}

// Turns a lock failure into the family's error with its errno; other exceptions pass through
// unchanged.
ScritturaSicura::FileLock CameraBodiesFile::takeLock() const {
    try {
        return ScritturaSicura::FileLock(ScritturaSicura::lockFileBeside(url));
    } catch (const ScritturaSicura::FileLockError& e) { throw CameraBodiesError::lock(e.code().value()); }
}

// Takes no lock itself, so mergeIn can call it while already holding one.
std::optional<CameraBodies> CameraBodiesFile::load() const {
    try {
        // What a crash left of a write of it: no write takes a minute.
        (void)fileops::removeTemporariesOf(url, fileops::staleTemporaryAge);
        auto read = LetturaSicura::leggi(url);
        if (auto bytes = read.dati()) return decodeBytes(*bytes);
    } catch (...) {}
    return std::nullopt;
}

std::optional<std::int64_t> CameraBodiesFile::storedVersion() const {
    auto read = LetturaSicura::leggi(url);
    if (auto bytes = read.dati()) return ScritturaSicura::versione(*bytes);
    return std::nullopt;
}

bool CameraBodiesFile::isDamaged() const {
    auto read = LetturaSicura::leggi(url);
    if (auto bytes = read.dati()) return !decodeBytes(*bytes);
    return false;
}

void CameraBodiesFile::save(const CameraBodies& bodies) const {
    // Has to come before the read below, since it may move the present file aside. For a newer
    // stored version the callback throws, which ends the save before this method writes.
    ScritturaSicura::prepareRewrite(url, version, decodeBytes,
                                    [](std::int64_t stored) { throw CameraBodiesError::newer(stored); });

    // What is there now (nothing when it was missing or moved aside) is the base whose other keys stay.
    nlohmann::json base = nlohmann::json::object();
    LetturaSicura now = LetturaSicura::leggi(url);
    if (auto bytes = now.dati())
        if (auto parsed = ScritturaSicura::parseJson(*bytes); parsed && parsed->is_object()) base = std::move(*parsed);

    // Copies the file's numbers before their key is replaced. Entries that do not read as integers
    // are not carried over.
    nlohmann::json fileNumbers = nlohmann::json::object();
    if (auto it = base.find("cameraNumbers"); it != base.end() && it->is_object())
        for (const auto& [key, value] : it->items())
            if (auto number = JsonRead::integer(value)) fileNumbers[key] = *number;

    // Encoding throws for an offset that is not finite, and at this point nothing has been
    // written.
    nlohmann::json encoded = bodies;
    base["tags"] = std::move(encoded["tags"]);
    base["clockOffsets"] = std::move(encoded["clockOffsets"]);
    base["clockOrigins"] = std::move(encoded["clockOrigins"]);
    // A save may add camera numbers but never changes or removes one the file holds.
    nlohmann::json numbers = std::move(encoded["cameraNumbers"]);
    // The file's numbers go in last and so win: a file with {A: 3} and bodies with {A: 5, B: 4}
    // give {A: 3, B: 4}.
    for (const auto& [key, value] : fileNumbers.items()) numbers[key] = value;
    if (numbers.empty()) base.erase("cameraNumbers");
    else base["cameraNumbers"] = std::move(numbers);
    base["version"] = version;

    // The span passed to the writer only borrows this string, so it must live until the call
    // returns.
    std::string text = writeJson(base, JsonLayout::prettySorted());
    ScritturaSicura::writeAtomically(url, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));

    // Posted after the write, so a listener that reloads at once finds the new contents.
    if (notifies) FamilyNotifications::standard()->post(changedNotification());
}

CameraBodies CameraBodiesFile::update(const std::function<void(CameraBodies&)>& change) const {
    return withLock([&] {
        LetturaSicura read = LetturaSicura::leggi(url);
        // A file that exists but cannot be read must stop here. Treating it as empty would save
        // the change over contents nobody has seen.
        if (auto* error = read.errore()) throw *error;
        CameraBodies bodies;
        if (auto bytes = read.dati())
            if (auto decoded = decodeBytes(*bytes)) bodies = std::move(*decoded);
        change(bodies);
        save(bodies);
        return bodies;
    });
}

// Each failure falls back to the best value still available: without usable incoming data, what
// the file holds; without the lock, a merge in memory that is not saved; as a last resort, empty
// bodies.
CameraBodies CameraBodiesFile::mergeIn(std::optional<std::span<const std::uint8_t>> data) const {
    try {
        std::optional<CameraBodies> incoming = data ? decodeBytes(*data) : std::nullopt;
        if (!incoming) return load().value_or(CameraBodies{});
        try {
            return withLock([&] {
                // A file we cannot decode is left for a save that means it; the incoming bodies stand.
                LetturaSicura read = LetturaSicura::leggi(url);
                if (auto bytes = read.dati(); bytes && !decodeBytes(*bytes)) return *incoming;
                std::optional<CameraBodies> loaded = load();
                CameraBodies current = loaded.value_or(CameraBodies{});
                CameraBodies merged = current.merged(*incoming);
                // Skips a rewrite and its notification when the merge adds nothing. A missing file
                // is still created, because loaded is then absent even if merged is empty.
                if (loaded && merged == current) return merged;
                try {
                    save(merged);
                } catch (...) {
                    // Merging is opportunistic: the bodies stay in effect for this run.
                }
                return merged;
            });
        } catch (...) { return load().value_or(CameraBodies{}).merged(*incoming); }
    } catch (...) { return CameraBodies{}; }
}

// The pointer form of dynamic_cast yields null for other error types, so any exception can be
// passed. A piùNuovo error does not count as unreadable.
bool CameraBodiesFile::isUnreadable(const std::exception& error) {
    auto* common = dynamic_cast<const ErroreFileComune*>(&error);
    return common && common->caso() == ErroreFileComune::Case::illeggibile;
}

}  // namespace varnelt
