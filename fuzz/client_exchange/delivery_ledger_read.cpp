// A ledger file may be damaged or written by another version: the reader throws the decoder's
// error or gives a ledger that writes back and reads again as the same, and its indexes agree
// with its matching.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "client_exchange/delivery_ledger.hpp"

using namespace varnelt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DeliveryLedger ledger;
    try {
        ledger = DeliveryLedger::read(std::span(data, size));
    } catch (const nlohmann::json::exception&) { return 0; }
    try {
        if (!(DeliveryLedger::read(ledger.data()) == ledger)) std::abort();
    } catch (const std::invalid_argument&) {
        // a text that is not UTF-8 cannot be written
    }
    const DeliveryLedger::Index index(ledger);
    const DeliveryLedger::NameIndex byName(ledger);
    for (const auto& delivery : ledger.deliveries) {
        for (const auto& photo : delivery.photos) {
            if (!index.contains(photo) == ledger.wasDelivered(photo)) std::abort();
            if (byName.matches(photo) != ledger.matches(photo)) std::abort();
        }
    }
    return 0;
}
