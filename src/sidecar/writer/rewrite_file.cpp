/*
 * Turns the waiting changes into JSON text and back, and gets a damaged file out of the way of the
 * next save. Bytes are parsed, then tried by three decoders in falling strictness, and the
 * wellFormed flag alone decides whether the file keeps its place. When it does not, the entries
 * that could be decoded are still returned, and until the caller saves again they exist only in
 * its memory and in the file moved aside. No state is kept between calls.
 */
#include "sidecar/writer/rewrite_file.hpp"

#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "platform/atomic_replace.hpp"
#include "platform/json_writer.hpp"
#include "platform/sys_seam.hpp"
#include "vocabulary/lettura_sicura.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt::SidecarWriter {

namespace fs = std::filesystem;

namespace {

// One element that does not decode refuses the whole map, so that decodeRewrites goes on to the
// next form. An empty root object passes here as a well-formed empty queue.
std::optional<RewriteMap> strictLists(const nlohmann::json& root) {
    RewriteMap map;
    for (const auto& [path, value] : root.items()) {
        if (!value.is_array()) return std::nullopt;
        std::vector<Pending> list;
        list.reserve(value.size());
        for (const auto& element : value) {
            Lenient one = Lenient::decode(element);
            if (!one.value) return std::nullopt;
            list.push_back(std::move(*one.value));
        }
        // An empty list is accepted but leaves no key: {"a":[]} gives an empty map that still
        // counts as well formed.
        if (!list.empty()) map.emplace(path, std::move(list));
    }
    return map;
}

std::optional<RewriteMap> singles(const nlohmann::json& root) {
    RewriteMap map;
    for (const auto& [path, value] : root.items()) {
        Lenient one = Lenient::decode(value);
        if (!one.value) return std::nullopt;
        map.emplace(path, std::vector<Pending>{std::move(*one.value)});
    }
    return map;
}

// Only bad elements are skipped: {"a":[good,bad]} keeps one change under a. A value that is not a
// list gives up every path, so {"a":[good],"b":3} ends as an empty map.
std::optional<RewriteMap> salvage(const nlohmann::json& root) {
    RewriteMap map;
    for (const auto& [path, value] : root.items()) {
        if (!value.is_array()) return std::nullopt;
        std::vector<Pending> list;
        for (const auto& element : value)
            if (Lenient one = Lenient::decode(element); one.value) list.push_back(std::move(*one.value));
        if (!list.empty()) map.emplace(path, std::move(list));
    }
    return map;
}

}  // namespace

DecodedRewrites decodeRewrites(std::span<const std::uint8_t> bytes) {
    auto root = ScritturaSicura::parseJson(bytes);
    // The default result has wellFormed false, so text that is no JSON object is moved aside and
    // not taken for an empty queue.
    if (!root || !root->is_object()) return {};
    if (auto map = strictLists(*root)) return {std::move(*map), true};
    if (auto map = singles(*root)) return {std::move(*map), true};
    if (auto map = salvage(*root)) return {std::move(*map), false};
    return {};
}

std::string encodeRewrites(const RewriteMap& map) {
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [path, list] : map) root[path] = list;
    return writeJson(root, JsonLayout::compactSorted());
}

namespace {

// The move of setRewriteFileAside; on failure `error` holds the errno of the failing step.
std::optional<fs::path> moveAside(const fs::path& file, Instant now, int& error) {
    const std::string name =
        file.filename().string() + " " + dates::format(now, "yyyy-MM-dd HHmmss", TimeZone::current());
    const fs::path folder = file.parent_path();
    fs::path candidate = folder / (name + ".bak");
    for (int n = 2;; ++n) {
        struct stat st {};
        // lstat does not follow links, so a dangling symbolic link also counts as a taken name.
        // Only ENOENT proves a name free; another error ends the search, which could otherwise go
        // on forever.
        if (sys::lstat(candidate.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return std::nullopt;
            }
            break;
        }
        candidate = folder / (name + " " + std::to_string(n) + ".bak");
    }
    // A hard link never replaces a file that appeared since the check; file systems without
    // links get a plain rename.
    if (sys::link(file.c_str(), candidate.c_str()) == 0) {
        // Both names now stand for the same file. If the old one cannot be removed, the new one is
        // taken back, so that a failure leaves the file under its first name.
        if (sys::unlink(file.c_str()) == 0) return candidate;
        error = errno;
        (void)sys::unlink(candidate.c_str());
        return std::nullopt;
    }
    // These errors mean that a link cannot be made here. Others, such as EEXIST for a name taken
    // since the check, fail the move.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) {
        error = errno;
        return std::nullopt;
    }
    if (sys::rename(file.c_str(), candidate.c_str()) != 0) {
        error = errno;
        return std::nullopt;
    }
    return candidate;
}

}  // namespace

std::optional<fs::path> setRewriteFileAside(const fs::path& file, Instant now) {
    int ignored = 0;
    return moveAside(file, now, ignored);
}

RewriteFileRead readRewriteFile(const fs::path& file) {
    // What a crash left of a write of it: no write takes a minute.
    (void)fileops::removeTemporariesOf(file, fileops::staleTemporaryAge);
    LetturaSicura read = LetturaSicura::leggi(file);
    switch (read.caso()) {
    case LetturaSicura::Case::assente: return {RewriteMap{}, std::nullopt, std::nullopt};
    case LetturaSicura::Case::illeggibile: return {std::nullopt, *read.errore(), std::nullopt};
    case LetturaSicura::Case::letto: break;
    }
    auto bytes = read.dati();
    DecodedRewrites decoded = decodeRewrites(*bytes);
    if (decoded.wellFormed) return {std::move(decoded.map), std::nullopt, std::nullopt};
    int reason = 0;
    if (auto moved = moveAside(file, std::chrono::system_clock::now(), reason))
        return {std::move(decoded.map), std::nullopt, *moved};
    // Map and error together mean that the entries were read but the file is stuck; Core sets
    // damagedStuck_ on this pair.
    return {
        std::move(decoded.map),
        ErroreFileComune::illeggibile(file.string(), fileErrorReason(std::error_code(reason, std::generic_category()))),
        std::nullopt};
}

}  // namespace varnelt::SidecarWriter
