#pragma once
// Well-formedness of an editor's output, judged by expat, a parser independent of the editors.
#include <cstdlib>
#include <string_view>

#include <expat.h>

namespace varnelt::fuzz {

inline bool wellFormed(std::string_view text) {
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '|');
    if (!parser) std::abort();
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

}  // namespace varnelt::fuzz
