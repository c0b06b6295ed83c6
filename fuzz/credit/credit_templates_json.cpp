// The global template and projects as the library file and project exports hold them: whatever
// decodes encodes to a document that decodes to an equal value, and the templates made from it
// resolve and plan without fault.
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "credit/credit_global.hpp"
#include "credit/credit_planner.hpp"
#include "credit/credit_project.hpp"

namespace {

template <class T>
std::optional<T> decodedRoundTrip(const nlohmann::json& document) {
    T value;
    try {
        value = document.get<T>();
    } catch (const nlohmann::json::exception&) { return std::nullopt; }
    const nlohmann::json encoded = value;
    const T again = nlohmann::json::parse(encoded.dump()).get<T>();
    if (!(again == value) || std::hash<T>{}(again) != std::hash<T>{}(value)) std::abort();
    return value;
}

void plan(const varnelt::CreditResolved& resolved) {
    varnelt::CreditPlanner::Photo photo;
    photo.fileName = "IMG_0001.JPG";
    photo.body = "R5";
    photo.codes = {"12", "7"};
    photo.date = varnelt::Instant{};
    varnelt::IPTCFields current({{varnelt::IPTCField::creator, "Anna; Bruno"}, {varnelt::IPTCField::caption, "Gara"}},
                                {"gara"});
    (void)varnelt::CreditPlanner::plan(resolved, current, photo).patch();
    (void)varnelt::CreditPlanner::plan(resolved.forcing(varnelt::WriteMode::clear), current, photo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return 0;
    if (const auto global = decodedRoundTrip<varnelt::CreditGlobal>(document))
        plan(varnelt::CreditResolved::resolve(*global));
    if (const auto project = decodedRoundTrip<varnelt::CreditProject>(document))
        plan(varnelt::CreditResolved::resolve(varnelt::CreditGlobal(), *project));
    return 0;
}
