// The tagger's output is another program's bytes: its reader must refuse what it cannot read and
// never read past the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/lexical_tagger.hpp"

using namespace varnelt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& unit : apertium::readStream(text)) {
            (void)apertium::classOf(unit);
            if (unit.surface.size() > size) std::abort();
        }
    } catch (const LexicalTaggerError&) {}
    // Whatever was escaped reads back as the same text.
    const auto escaped = apertium::escape(text);
    if (text.find('\0') == std::string_view::npos) {
        const auto units = apertium::readStream("^" + escaped + "/x<n>$");
        if (units.size() != 1 || units[0].surface != text) std::abort();
    }
    return 0;
}
