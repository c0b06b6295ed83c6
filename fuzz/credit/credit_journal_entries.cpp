// A journal as a crash, a full disk or another program may leave it: reading never faults, and
// every entry it returns writes a line that reads back as the same entry.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "credit/credit_journal.hpp"
#include "platform/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnelt::CreditJournal;
    std::vector<varnelt::CreditJournalEntry> entries;
    try {
        entries = CreditJournal::entriesOf(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const varnelt::CreditJournalError&) { return 0; }
    for (const auto& entry : entries) {
        if (entry.voided.value_or(false)) std::abort();
        std::string line;
        try {
            line = varnelt::writeJson(nlohmann::json(entry), varnelt::JsonLayout::compactSorted()) + "\n";
        } catch (const std::invalid_argument&) {
            continue;  // a text that is not UTF-8 is refused on writing
        }
        const auto again = CreditJournal::entriesOf(line);
        if (again.size() != 1 || !(again.front() == entry)) std::abort();
    }
    return 0;
}
