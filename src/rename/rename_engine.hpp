#pragma once
// Carries out one rename operation on one file name. Pure: reads nothing but its arguments,
// keeps no state (bar the compiled patterns a caller lends through the context) and runs on any
// thread. Names come back in Normalization Form C.
#include <string_view>

#include "rename/file_name.hpp"
#include "rename/rename_operation.hpp"

namespace varnelt::RenameEngine {

inline constexpr std::string_view version = "0.1.0";

// The operation's outcome: the new name and at most one issue. Never throws; anchors, blocks and
// positions that are not found leave the name unchanged without an issue, and so does a name that
// is not UTF-8, byte for byte.
OperationOutcome apply(const RenameOperation& operation, const FileName& name, const OperationContext& context);

}  // namespace varnelt::RenameEngine
