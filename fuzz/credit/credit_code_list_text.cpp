// Code-list text as typed, pasted or read from a file: whatever the bytes, parsing keeps its
// promises, and export, splitting and references hold up on what it made.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "credit/credit_code_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // A NUL byte splits the list from a text that refers to it and is typed as codes.
    const auto cut = input.find('\0');
    const auto listText = input.substr(0, cut);
    const auto other = cut == std::string_view::npos ? input : input.substr(cut + 1);

    using varnelt::CreditCodeList;
    const auto list = CreditCodeList::parse(listText);
    std::unordered_set<std::string> codes;
    for (const auto& entry : list.entries()) {
        if (entry.code.empty() || !codes.insert(CreditCodeList::normalize(entry.code)).second) std::abort();
        if (list.entry(entry.code) != &entry) std::abort();
    }
    const auto again = CreditCodeList::parse(list.exportText());
    for (const auto& entry : again.entries())
        if (entry.code.empty()) std::abort();

    const auto typed = CreditCodeList::splitCodes(other);
    std::unordered_set<std::string> seen;
    for (const auto& code : typed)
        if (code.empty() || !seen.insert(CreditCodeList::normalize(code)).second) std::abort();
    (void)list.expandReferences(other);
    (void)list.names(typed);
    (void)list.needsCodes(other, typed);
    (void)list.numericCodes();
    return 0;
}
