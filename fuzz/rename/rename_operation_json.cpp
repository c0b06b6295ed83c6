// Rename operations, anchors and rule conditions as stored in rules and presets: a document
// either is refused with a JSON error or decodes to a value that writes and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <nlohmann/json.hpp>

#include "rename/fuzz_input.hpp"
#include "rename/rename_operation.hpp"
#include "rename/rule_condition.hpp"
#include "vocabulary/scrittura_sicura.hpp"

using namespace varnelt;

using fuzz::roundTrip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = ScritturaSicura::parseJson(std::span(data, size));
    if (!json) return 0;
    roundTrip<RenameOperation>(*json);
    roundTrip<RuleCondition>(*json);
    roundTrip<Anchor>(*json);
    roundTrip<InsertPosition>(*json);
    return 0;
}
