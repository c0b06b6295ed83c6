#pragma once
// Internal to the rename engine: the effect of one operation on a name, without regard to the
// context's protected blocks. Protected blocks build on it; RenameEngine::apply on both.
#include "rename/file_name.hpp"
#include "rename/rename_operation.hpp"

namespace varnelt::RenameEngine {

OperationOutcome plainOutcome(const RenameOperation& operation, const FileName& name, const OperationContext& context);

}  // namespace varnelt::RenameEngine
