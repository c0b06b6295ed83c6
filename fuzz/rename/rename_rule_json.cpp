// Rules, rule stacks, name formats, counters and long nights as stored in presets: a document
// either is refused with a JSON error or decodes to a value that writes and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "rename/fuzz_input.hpp"
#include "rename/rule_stack.hpp"
#include "vocabulary/scrittura_sicura.hpp"

using namespace varnelt;

using fuzz::roundTrip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = ScritturaSicura::parseJson(std::span(data, size));
    if (!json) return 0;
    roundTrip<RuleStack>(*json);
    roundTrip<Rule>(*json);
    roundTrip<RuleAction>(*json);
    roundTrip<NameFormat>(*json);
    roundTrip<Counter>(*json);
    roundTrip<LongNight>(*json);
    return 0;
}
