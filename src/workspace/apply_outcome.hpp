#pragma once
// What an apply would change, what it did, what an undo put back, and the journals offered for
// restore. Plain values, any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "credit/credit_planner.hpp"
#include "platform/dates.hpp"
#include "vocabulary/iptc_field.hpp"

namespace varnelt::workspace {

struct ApplyOutcome {
    int written = 0;                               // photos the writer returned a journal entry for
    int unchanged = 0;                             // rows with nothing to write that were read and are not signed
    std::vector<std::string> failed;               // "<file name>: <reason>", in writing order; maybe a disk-gone line
    int notes = 0;                                 // written photos whose entry carries a note
    std::optional<std::filesystem::path> journal;  // when anything was written or journalled
    int unreadable = 0;
    int signed_ = 0;
    int stopped = 0;  // photos left unwritten by a stop

    bool operator==(const ApplyOutcome&) const = default;
};

using OptionalOutcome = std::optional<ApplyOutcome>;

// One line of the confirmation: every photo that would get the same change.
struct ConfirmLine {
    std::optional<IPTCField> field;          // none on keyword lines
    std::optional<CreditChange::Kind> kind;  // none on the line of keywords to add
    std::string old;                         // empty on keyword lines
    std::string newValue;                    // keywords to add joined with ", ", or the unknown keyword
    int count = 0;

    // Field (or "kw"), kind, old and new joined by "|"; lines with one identity are grouped.
    std::string identity() const;
    bool operator==(const ConfirmLine&) const = default;
};

// What a restore put back.
struct UndoOutcome {
    int restored = 0;
    int changedSince = 0;             // photos changed after the apply, left as they are
    std::vector<std::string> failed;  // "<file name>: <reason>", or the one line of an unusable journal
    bool operator==(const UndoOutcome&) const = default;
};

// A journal offered for restore.
struct Job {
    std::filesystem::path url;
    Instant date;  // the earliest entry's; the file's creation when it cannot be read
    int count = 0;
    bool operator==(const Job&) const = default;
};

}  // namespace varnelt::workspace
