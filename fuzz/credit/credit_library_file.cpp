// "Globale e progetti.json" as another application or a damaged disk may leave it: whatever
// decodes encodes to a document that decodes to an equal library.
#include <cstdint>
#include <cstdlib>
#include <span>

#include <nlohmann/json.hpp>

#include "credit/credit_library.hpp"
#include "platform/json_writer.hpp"
#include "vocabulary/scrittura_sicura.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnelt::CreditLibrary;
    const auto json = varnelt::ScritturaSicura::parseJson(std::span(data, size));
    (void)varnelt::ScritturaSicura::versioneSalvata(std::span(data, size));
    if (!json) return 0;
    CreditLibrary library;
    try {
        library = json->get<CreditLibrary>();
    } catch (const nlohmann::json::exception&) { return 0; }
    const std::string text = varnelt::writeJson(nlohmann::json(library), varnelt::JsonLayout::prettySorted());
    const auto again = nlohmann::json::parse(text).get<CreditLibrary>();
    if (!(again == library) || std::hash<CreditLibrary>{}(again) != std::hash<CreditLibrary>{}(library)) std::abort();
    return 0;
}
