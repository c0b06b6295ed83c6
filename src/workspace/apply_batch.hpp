#pragma once
// One batch of photo writes, as a background task runs it: the stop signal is read before each
// photo, so a photo already started always finishes and no new one starts. Any thread.
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "credit/credit_journal.hpp"
#include "sidecar/iptc_patch.hpp"
#include "vocabulary/iptc_fields.hpp"
#include "workspace/template_scope.hpp"

namespace varnelt::workspace {

struct WriteItem {
    std::filesystem::path url;
    IPTCPatch patch;
    std::optional<IPTCFields> expected;  // what the plan was made from: stored, else current
};

struct WriteResult {
    std::filesystem::path url;
    std::optional<CreditJournalEntry> entry;  // none: nothing to change
    std::exception_ptr error;
};

// Writes one photo into its target with its journal entry (CreditWriter::write).
using PhotoWriter = std::function<std::optional<CreditJournalEntry>(
    const IPTCPatch&, const std::filesystem::path&, CreditJournal*, Instant, const std::optional<IPTCFields>&)>;
PhotoWriter creditPhotoWriter();

// The results of the items written, in order; fewer than the items when a stop came. Without a
// writer the batch goes to CreditWriter::writeAll, which reads the stop signal before each photo
// and replaces the photos written in the file together once all of them are journalled; with
// one, each photo is written by it in turn. beforePhoto, when set, runs before each photo is
// started, just before the stop signal is read, on either road.
std::vector<WriteResult> writeBatch(const std::vector<WriteItem>& items, const StopSignal& stop, CreditJournal& journal,
                                    const PhotoWriter& writer, const std::function<void()>& beforePhoto = {});

}  // namespace varnelt::workspace
