#pragma once
// The guide's inline Markdown: **bold**, *italic* or _italic_, `code` and [text](url) with an
// http(s) address. Everything else, block syntax and unclosed marks included, shows as written,
// HTML-escaped, with its spaces and line breaks kept. The result is the only markup a guide
// label is given, so no text of the guide can inject markup of its own.
#include <QString>
#include <QUrl>

namespace varnelt::guide {

// The text as rich text for a QLabel (Qt::RichText).
QString markdownToHtml(const QString& text);

// Whether a link may become an anchor: an absolute http or https URL with a host.
bool isOpenableLink(const QUrl& url);

}  // namespace varnelt::guide
