// A user's regular-expression replacement over a name: whatever the pattern, template and name,
// applying it never throws and gives a name in Normalization Form C, or one that is not UTF-8 back
// as it was. Input: a flags byte, then
// pattern, template and name separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/unicode.hpp"
#include "rename/fuzz_input.hpp"
#include "rename/rename_engine.hpp"

using namespace varnelt;

using fuzz::nextPart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto pattern = nextPart(rest), replacement = nextPart(rest), name = rest;
    const auto occurrence = static_cast<Occurrence>(flags % 3);
    const bool caseSensitive = flags & 4;
    const auto operation =
        RenameOperation::replaceRegex(std::string(pattern), std::string(replacement), occurrence, caseSensitive);
    const FileName before = FileName::parse(name);
    try {
        const auto outcome = RenameEngine::apply(operation, before, OperationContext{{"_"}, {}, nullptr});
        if (!unicode::isValidUTF8(name)) {
            // Not text: kept byte for byte.
            if (outcome.name.base != before.base || outcome.name.ext != before.ext || outcome.issue) std::abort();
            return 0;
        }
        if (!unicode::isNFC(outcome.name.base) || !unicode::isNFC(outcome.name.ext)) std::abort();
        if (outcome.name.ext != before.ext) std::abort();
        if (outcome.issue && outcome.name != before) std::abort();
    } catch (...) { std::abort(); }
    return 0;
}
