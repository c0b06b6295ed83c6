/*
 * Exchanges photo renames between applications through small JSON files in one folder. post turns
 * path pairs into a batch, writes it under a name that starts with its time, prunes old entries
 * and may send a notification. Readers call batches with a cursor and pass the results to compose,
 * which folds them into one map. File names carry the order, so their fixed-width time prefix is
 * what makes cursors, sorting and pruning work.
 */
#include "vocabulary/rename_notice.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/atomic_replace.hpp"
#include "platform/family_notifications.hpp"
#include "platform/json_read.hpp"
#include "platform/json_writer.hpp"
#include "platform/temporary_names.hpp"
#include "platform/uuid.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/lettura_sicura.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

namespace {

std::int64_t millisecondsSince1970(Instant date) {
    return std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

// Zero padding makes text order equal to number order: without it "999" would sort after "1000".
std::string thirteenDigits(std::int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%013" PRId64, value);
    return text;
}

}  // namespace

RenameNotice::Move RenameNotice::Move::fromURLs(const std::filesystem::path& from, const std::filesystem::path& to) {
    return {standardizedPath(from).string(), standardizedPath(to).string()};
}

std::filesystem::path RenameNotice::folder() { return CasaComune::cartella() / "Rinominati"; }

const std::string& RenameNotice::notificationName() {
    static const std::string name = familyNotificationName("rinominati");
    return name;
}

std::string RenameNotice::encode(const Batch& batch) {
    nlohmann::json moves = nlohmann::json::array();
    for (const auto& move : batch.moves) moves.push_back({{"from", move.from}, {"to", move.to}});
    nlohmann::json object = {{"time", batch.time}, {"app", batch.app}, {"moves", std::move(moves)}};
    return writeJson(object, JsonLayout::compactSorted());
}

// One malformed move rejects the whole batch, so a reader never applies part of a rename.
// Additional keys are ignored.
std::optional<RenameNotice::Batch> RenameNotice::decode(std::span<const std::uint8_t> bytes) {
    auto value = ScritturaSicura::parseJson(bytes);
    if (!value || !value->is_object()) return std::nullopt;
    auto time = value->find("time");
    auto app = value->find("app");
    auto moves = value->find("moves");
    if (time == value->end() || app == value->end() || moves == value->end()) return std::nullopt;
    const auto stamp = JsonRead::integer(*time, false);
    if (!stamp || !app->is_string() || !moves->is_array()) return std::nullopt;
    Batch batch;
    batch.time = *stamp;
    batch.app = app->get<std::string>();
    batch.moves.reserve(moves->size());
    for (const auto& move : *moves) {
        if (!move.is_object()) return std::nullopt;
        auto from = move.find("from");
        auto to = move.find("to");
        if (from == move.end() || to == move.end() || !from->is_string() || !to->is_string()) return std::nullopt;
        batch.moves.push_back({from->get<std::string>(), to->get<std::string>()});
    }
    return batch;
}

bool RenameNotice::post(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& renames,
                        const std::string& app, const std::filesystem::path& folder, Instant date, bool notify) {
    try {
        Batch batch;
        batch.app = app;
        for (const auto& [from, to] : renames) {
            Move move = Move::fromURLs(from, to);
            // A pair that differs only in spelling is no rename. If no pair is left, nothing is
            // written or announced and the call still counts as a success.
            if (move.from != move.to) batch.moves.push_back(std::move(move));
        }
        if (batch.moves.empty()) return true;
        batch.time = millisecondsSince1970(date);

        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return false;
        // The random part keeps two batches of the same millisecond from taking the same file
        // name.
        std::string name = thirteenDigits(batch.time) + "-" + randomUUID() + ".json";
        // A temporary that a failed write cannot remove is hidden from readers, and pruning
        // removes it by its leading number when it is old.
        fileops::replaceAtomically(folder / name, encode(batch));

        prune(folder, date);
        // Comes after the write, so that an application woken by the notification finds the batch
        // file in place.
        if (notify) FamilyNotifications::standard()->post(notificationName());
        return true;
    } catch (...) { return false; }
}

std::vector<std::pair<std::string, RenameNotice::Batch>> RenameNotice::batches(const std::string& cursor,
                                                                               const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, Batch>> found;
    // What a crash left of a write: no write takes a minute.
    (void)fileops::removeStaleTemporariesIn(folder);
    try {
        std::vector<std::string> names;
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec) return found;
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.empty() || name.front() == '.') continue;
            // The length test comes first because size() - 5 would wrap around for a shorter name.
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
            if (!(name > cursor)) continue;
            names.push_back(std::move(name));
        }
        // A listing that broke off returns nothing rather than a part: a caller moving its cursor
        // past a later name would skip the entries that were not listed.
        if (ec) return found;
        std::sort(names.begin(), names.end());
        for (auto& name : names) {
            LetturaSicura read = LetturaSicura::leggi(folder / name);
            if (read.caso() == LetturaSicura::Case::assente) continue;  // pruned meanwhile
            // Going on would return later batches, and a cursor moved past them would lose this
            // one. A file that reads but does not decode is skipped instead, so it cannot hold up
            // those after it.
            if (read.nonSiLegge()) break;
            if (auto batch = decode(*read.dati())) found.emplace_back(std::move(name), std::move(*batch));
        }
    } catch (...) {
        // What was collected so far stays good; the rest is read next time.
    }
    return found;
}

// The bare digits are a prefix of the file names of that millisecond, and a prefix sorts before
// the longer text: "1700000000000" comes before "1700000000000-….json".
std::string RenameNotice::cursor(Instant date) { return thirteenDigits(millisecondsSince1970(date)); }

// Batches must come oldest first. A to B followed by B to C yields A to C, and a further C to A
// removes the entry at the end.
std::map<std::string, std::string> RenameNotice::compose(const std::vector<Batch>& batches) {
    std::map<std::string, std::string> firstToCurrent;
    for (const auto& batch : batches) {
        // All moves of a batch are looked up in the view from before the batch: one simultaneous rename.
        std::unordered_map<std::string, std::string> currentToFirst;
        for (const auto& [first, current] : firstToCurrent) currentToFirst.emplace(current, first);
        // A swap shows why the earlier view is needed: A to B and B to A in one batch give two
        // entries, whereas looking B up after the first move would take it for A's file and lose
        // the swap.
        for (const auto& move : batch.moves) {
            auto known = currentToFirst.find(move.from);
            const std::string& key = known != currentToFirst.end() ? known->second : move.from;
            firstToCurrent[key] = move.to;
        }
    }
    std::erase_if(firstToCurrent, [](const auto& entry) { return entry.first == entry.second; });
    return firstToCurrent;
}

// Any entry that begins with digits is judged by that number, whatever its extension, so nothing
// else with such a name should be kept in this folder.
void RenameNotice::prune(const std::filesystem::path& folder, Instant now) {
    try {
        using namespace std::chrono;
        // Retention is in seconds and the names are in milliseconds: a now of 1700000000000 gives
        // a cutoff of 1698790400000. An entry stamped exactly at the cutoff stays.
        auto cutoff = floor<milliseconds>(now.time_since_epoch() - seconds(retention)).count();
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec) return;
        std::vector<std::filesystem::path> expired;
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.empty()) continue;
            if (name.front() == '.') {
                // Hidden entries are not ours, except for the temporaries of our batch files.
                const std::string batch = name.substr(1, name.find(TemporaryNames::marker) - 1);
                if (!TemporaryNames::isSmallFileTemporaryOf(name, batch)) continue;
                name = batch;
            }
            std::size_t digits = 0;
            while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
            if (digits == 0) continue;
            // A run too long for 64 bits does not parse, and the entry stays.
            std::int64_t stamp = 0;
            bool parsed = true;
            for (std::size_t i = 0; i < digits; ++i) {
                int d = name[i] - '0';
                // Tests before multiplying, since signed overflow is undefined. After
                // 922337203685477580 a final 7 still fits, being INT64_MAX, while an 8 is refused.
                if (stamp > (INT64_MAX - d) / 10) {
                    parsed = false;
                    break;
                }
                stamp = stamp * 10 + d;
            }
            if (parsed && stamp < cutoff) expired.push_back(it->path());
        }
        // Removal waits until the listing is done, so that deleting entries does not disturb the
        // directory walk. One failed removal does not stop the others.
        for (const auto& path : expired) {
            std::error_code ignored;
            // Not recursive: only batch files and their leftovers live here.
            std::filesystem::remove(path, ignored);
        }
    } catch (...) {}
}

}  // namespace varnelt
