#pragma once
// The file that keeps the sidecar write queue's failed changes across restarts: one compact JSON
// object with sorted keys, each photo path holding the list of its changes in queue order. It
// has no version; a damaged file is moved aside under its name, a blank, the date and time and
// ".bak".
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dates.hpp"
#include "sidecar/writer/pending.hpp"
#include "vocabulary/errore_file_comune.hpp"

namespace varnelt::SidecarWriter {

// Photo path text to the changes waiting for it, oldest first; no list is empty.
using RewriteMap = std::map<std::string, std::vector<Pending>>;

struct DecodedRewrites {
    RewriteMap map;
    bool wellFormed = false;
};

// The list form, then the single form (one change per path), then element by element, keeping
// the elements that decode and the paths left with any; anything else is an empty map. Only the
// first two are well formed. Never throws.
DecodedRewrites decodeRewrites(std::span<const std::uint8_t> bytes);

// The list form, compact, keys sorted.
std::string encodeRewrites(const RewriteMap& map);

struct RewriteFileRead {
    std::optional<RewriteMap> map;                 // absent when the file could not be read
    std::optional<ErroreFileComune> error;         // the file is there but must be left alone
    std::optional<std::filesystem::path> movedTo;  // where a damaged file went
};

// A missing file is an empty map. An unreadable one gives its error and no map. A damaged one
// gives the salvaged entries and is moved aside; when that move fails the salvaged entries come
// with an error as well, so that the file is treated as unreadable and never overwritten.
RewriteFileRead readRewriteFile(const std::filesystem::path& file);

// "<name> yyyy-MM-dd HHmmss.bak" beside the file (local time), or "... HHmmss n.bak" from 2 on
// when that is taken; the file is moved there without replacing anything. Absent when the move
// failed: the file stays where it was.
std::optional<std::filesystem::path> setRewriteFileAside(const std::filesystem::path& file,
                                                         Instant now = std::chrono::system_clock::now());

}  // namespace varnelt::SidecarWriter
