// Rules, rule stacks, name formats, counters and long nights as stored in presets: a document
// either is refused with a JSON error or decodes to a value that writes and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/json_writer.hpp"
#include "rename/rule_stack.hpp"
#include "vocabulary/scrittura_sicura.hpp"

using namespace varnelt;

namespace {

template <class T>
void roundTrip(const nlohmann::json& j) {
    std::optional<T> value;
    try {
        value.emplace(j.template get<T>());
    } catch (const nlohmann::json::exception&) { return; }
    const std::string text = writeJson(nlohmann::json(*value), JsonLayout::compactSorted());
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto again = ScritturaSicura::parseJson(bytes);
    if (!again) std::abort();
    const T read = again->template get<T>();
    if (!(read == *value) || std::hash<T>{}(read) != std::hash<T>{}(*value)) std::abort();
}

}  // namespace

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
