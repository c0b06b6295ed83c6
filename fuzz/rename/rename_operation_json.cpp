// Rename operations, anchors and rule conditions as stored in rules and presets: a document
// either is refused with a JSON error or decodes to a value that writes and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/json_writer.hpp"
#include "rename/rename_operation.hpp"
#include "rename/rule_condition.hpp"
#include "vocabulary/scrittura_sicura.hpp"

using namespace varnelt;

namespace {

template <class T>
void roundTrip(const nlohmann::json& j) {
    T value;
    try {
        value = j.template get<T>();
    } catch (const nlohmann::json::exception&) { return; }
    const std::string text = writeJson(nlohmann::json(value), JsonLayout::compactSorted());
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto again = ScritturaSicura::parseJson(bytes);
    if (!again || again->template get<T>() != value) std::abort();
    if (std::hash<T>{}(again->template get<T>()) != std::hash<T>{}(value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = ScritturaSicura::parseJson(std::span(data, size));
    if (!json) return 0;
    roundTrip<RenameOperation>(*json);
    roundTrip<RuleCondition>(*json);
    roundTrip<Anchor>(*json);
    roundTrip<InsertPosition>(*json);
    return 0;
}
