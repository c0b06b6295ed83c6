/*
 * Maps each reason for a failed credit write to its text and back through one table.
 */
#include "credit/credit_write_error.hpp"

#include "platform/enum_names.hpp"

namespace varnelt {

namespace {

constexpr EnumNames<CreditWriteError::Case, 9> names({"unsupported", "twinOfRaw", "signed", "unreadableSidecar",
                                                      "changedSince", "changedOnDisk", "missing", "busy",
                                                      "unstorableName"});

}  // namespace

// Only the pointer is passed on, without a length, so the names must end in NUL, as literals do.
const char* CreditWriteError::what() const noexcept { return names.text(caso_).data(); }

std::string_view toText(CreditWriteError::Case caso) { return names.text(caso); }

std::optional<CreditWriteError::Case> creditWriteErrorFromText(std::string_view text) { return names.fromText(text); }

}  // namespace varnelt
