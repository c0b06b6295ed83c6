/*
 * Turns a small inline Markdown into HTML in one pass from left to right. markdownToHtml wraps
 * what Parser::render writes in a span; render tries a helper at each possible opening mark and
 * otherwise lets plain characters pile up until flush escapes them. A helper returns the index
 * after its span, or -1 before it has written anything, so a failed mark simply stays plain text.
 * Bold, italic and link labels go back through render with a narrower range, while code is only
 * escaped.
 */
#include "guide/guide_markdown.hpp"

namespace varnelt::guide {
namespace {

bool isSpace(QChar c) { return c.isSpace(); }

void appendEscaped(QString& out, QStringView text) {
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\n': out += QStringLiteral("<br/>"); break;
        default: out += c;
        }
    }
}

class Parser {
public:
    explicit Parser(const QString& text) : text_(text) {}

    // Renders text_[from, to). Every closing mark is searched inside that range only, so a span
    // never reaches past its parent's end and the tags stay balanced.
    void render(qsizetype from, qsizetype to, QString& out) const {
        qsizetype i = from;
        // Start of the text not yet written. Helpers call flush just before their opening tag, so
        // pending text and tags come out in order.
        qsizetype plain = from;
        auto flush = [&](qsizetype upTo) { appendEscaped(out, QStringView(text_).mid(plain, upTo - plain)); };
        while (i < to) {
            const QChar c = text_[i];
            qsizetype next = -1;
            if (c == u'`') next = codeSpan(i, to, out, flush);
            else if (c == u'*' && i + 1 < to && text_[i + 1] == u'*') next = bold(i, to, out, flush);
            else if (c == u'*' || c == u'_') next = italic(i, to, out, flush);
            else if (c == u'[') next = link(i, to, out, flush);
            if (next < 0) {
                // Not a mark here: a run of asterisks is taken whole, so "***" is never half bold.
                ++i;
                if (c == u'*')
                    while (i < to && text_[i] == u'*') ++i;
                continue;
            }
            i = next;
            plain = next;
        }
        flush(to);
    }

private:
    template <typename Flush>
    qsizetype codeSpan(qsizetype i, qsizetype to, QString& out, Flush& flush) const {
        const qsizetype close = text_.indexOf(u'`', i + 1);
        if (close < 0 || close >= to || close == i + 1) return -1;
        flush(i);
        out += QStringLiteral("<code>");
        appendEscaped(out, QStringView(text_).mid(i + 1, close - i - 1));
        out += QStringLiteral("</code>");
        return close + 1;
    }

    template <typename Flush>
    qsizetype bold(qsizetype i, qsizetype to, QString& out, Flush& flush) const {
        const qsizetype start = i + 2;
        // With no asterisk at start, the closing pair is at start + 1 or later: the span is never
        // empty and text_[close - 1] stays inside it.
        if (start >= to || isSpace(text_[start]) || text_[start] == u'*') return -1;
        qsizetype close = text_.indexOf(QStringLiteral("**"), start);
        // A pair after a space cannot close: in "**a **b**" the one at 4 is passed over and the
        // one at 7 closes, giving "a **b" in bold.
        while (close >= 0 && close + 1 < to && isSpace(text_[close - 1]))
            close = text_.indexOf(QStringLiteral("**"), close + 2);
        if (close < 0 || close + 1 >= to) return -1;
        flush(i);
        out += QStringLiteral("<b>");
        render(start, close, out);
        out += QStringLiteral("</b>");
        return close + 2;
    }

    template <typename Flush>
    qsizetype italic(qsizetype i, qsizetype to, QString& out, Flush& flush) const {
        const QChar mark = text_[i];
        const qsizetype start = i + 1;
        if (start >= to || isSpace(text_[start])) return -1;
        // An underscore inside a word (file_name) is no mark.
        if (mark == u'_' && i > 0 && text_[i - 1].isLetterOrNumber()) return -1;
        for (qsizetype close = start + 1; close < to; ++close) {
            if (text_[close] != mark) continue;
            if (mark == u'*' && close + 1 < to && text_[close + 1] == u'*') {
                ++close;  // a double mark belongs to bold, not to this span
                continue;
            }
            if (isSpace(text_[close - 1])) continue;
            // In "_file_name_" the middle underscore is followed by a letter, so the span runs on
            // to the last one.
            if (mark == u'_' && close + 1 < text_.size() && text_[close + 1].isLetterOrNumber()) continue;
            flush(i);
            out += QStringLiteral("<i>");
            render(start, close, out);
            out += QStringLiteral("</i>");
            return close + 1;
        }
        return -1;
    }

    template <typename Flush>
    qsizetype link(qsizetype i, qsizetype to, QString& out, Flush& flush) const {
        // The first "](" after the bracket ends the label, so a label holds no "](" itself and the
        // nested render cannot put an anchor inside an anchor.
        const qsizetype middle = text_.indexOf(QStringLiteral("]("), i + 1);
        if (middle < 0 || middle + 1 >= to || middle == i + 1) return -1;
        const qsizetype close = text_.indexOf(u')', middle + 2);
        if (close < 0 || close >= to) return -1;
        const QString address = text_.mid(middle + 2, close - middle - 2);
        if (address.isEmpty() || address.contains(u' ') || address.contains(u'\n')) return -1;
        const QUrl url(address, QUrl::StrictMode);
        if (!isOpenableLink(url)) return -1;
        flush(i);
        out += QStringLiteral("<a href=\"");
        // URL encoding comes first, then HTML escaping, so an ampersand in a query is written as
        // an entity.
        appendEscaped(out, url.toString(QUrl::FullyEncoded));
        out += QStringLiteral("\">");
        render(i + 1, middle, out);
        out += QStringLiteral("</a>");
        return close + 1;
    }

    // A reference, not a copy: the string has to outlive the parser, as it does within the single
    // statement in markdownToHtml.
    const QString& text_;
};

}  // namespace

bool isOpenableLink(const QUrl& url) {
    // The host test turns away forms such as mailto:, which are absolute but have no host.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QString markdownToHtml(const QString& text) {
    QString out;
    out.reserve(text.size() + 48);
    out += QStringLiteral("<span style=\"white-space:pre-wrap\">");
    Parser(text).render(0, text.size(), out);
    out += QStringLiteral("</span>");
    return out;
}

}  // namespace varnelt::guide
