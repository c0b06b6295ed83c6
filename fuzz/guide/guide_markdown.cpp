// A guide text, whatever it holds: the rendering has no '<' but those of its own tags, every tag
// it opens is closed in order, and every anchor is an http(s) one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QString>

#include "guide/guide_markdown.hpp"

namespace {

[[noreturn]] void fail() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString html = varnelt::guide::markdownToHtml(text);
    std::vector<QString> open;
    qsizetype i = 0;
    while ((i = html.indexOf(u'<', i)) >= 0) {
        const qsizetype end = html.indexOf(u'>', i);
        if (end < 0) fail();
        const QString tag = html.mid(i + 1, end - i - 1);
        if (tag == u"br/") {
        } else if (tag.startsWith(u'/')) {
            if (open.empty() || open.back() != tag.mid(1)) fail();
            open.pop_back();
        } else if (tag == u"b" || tag == u"i" || tag == u"code") {
            open.push_back(tag);
        } else if (tag.startsWith(u"a href=\"http")) {
            if (tag.indexOf(u'"', 8) != tag.size() - 1) fail();
            open.push_back(QStringLiteral("a"));
        } else if (tag == u"span style=\"white-space:pre-wrap\"" && i == 0) {
            open.push_back(QStringLiteral("span"));
        } else {
            fail();
        }
        i = end + 1;
    }
    if (!open.empty()) fail();
    return 0;
}
