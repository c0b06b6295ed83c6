#pragma once
// Well-formedness checks with expat, an XML parser independent of the editors under test.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include <expat.h>

namespace varnelt::test {

// True when expat parses the whole text without error; with namespaces, unbound prefixes and
// repeated attributes after namespace resolution count as errors too.
inline bool isWellFormedXML(std::string_view text, bool namespaces = true) {
    XML_Parser parser = namespaces ? XML_ParserCreateNS("UTF-8", '|') : XML_ParserCreate("UTF-8");
    if (!parser) return false;
    // Text is parsed in slices so that texts longer than an int also work.
    bool ok = true;
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(text.size() - at, 1u << 30);
        const bool last = at + n == text.size();
        ok = XML_Parse(parser, text.data() + at, static_cast<int>(n), last) == XML_STATUS_OK;
        at += n;
        if (last) break;
    } while (ok);
    XML_ParserFree(parser);
    return ok;
}

}  // namespace varnelt::test
