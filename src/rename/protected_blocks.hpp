#pragma once
// Internal to the rename engine: applying an operation while the context's protected blocks keep
// their text. Each protected block is hidden behind a one-character placeholder, the operation is
// rewritten to address the placeholders, run on the masked name, and the blocks are put back.
#include "rename/rename_operation.hpp"

namespace varnelt::RenameEngine {

// Every protected block intact, with protectedBlock when the operation would have changed one;
// or the name exactly as received with protectedBlock when the operation cannot run around them.
OperationOutcome protectedOutcome(const RenameOperation& operation, const FileName& name,
                                  const OperationContext& context, OperationOutcome plain);

}  // namespace varnelt::RenameEngine
