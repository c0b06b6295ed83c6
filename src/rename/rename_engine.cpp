#include "rename/rename_engine.hpp"

#include "platform/unicode.hpp"
#include "rename/operation_effects.hpp"
#include "rename/protected_blocks.hpp"

namespace varnelt::RenameEngine {

namespace {

bool changesOnlyTheExtension(const RenameOperation& operation) {
    using Op = RenameOperation;
    return operation.kind() == Op::Case::setExtension || operation.kind() == Op::Case::changeExtensionCase;
}

}  // namespace

OperationOutcome apply(const RenameOperation& operation, const FileName& name, const OperationContext& context) {
    // Normalizing would turn its stray bytes into U+FFFD: the preview marks such a name instead.
    // The parts apart: the dot between them cannot mend or break a sequence, and no path is built.
    if (!unicode::isValidUTF8(name.base) || !unicode::isValidUTF8(name.ext)) return {name, std::nullopt};
    try {
        OperationOutcome plain = plainOutcome(operation, name, context);
        if (context.protectedBlocks.empty() || changesOnlyTheExtension(operation)) return plain;
        return protectedOutcome(operation, name, context, std::move(plain));
    } catch (const std::exception&) {
        // Only a name beyond ICU's 2 GB text limit gets here.
        return {name, std::nullopt};
    }
}

}  // namespace varnelt::RenameEngine
