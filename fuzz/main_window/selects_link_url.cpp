// A link from another program: whatever the text, parsing refuses it or gives a link to an
// allowed folder that forms a URL parsing back as the same link.
#include <cstddef>
#include <cstdint>

#include <QString>
#include <QUrl>

#include "main_window/selects_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnelt::SelectsLink;
    const QString home = QStringLiteral("/home/user");
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QUrl::ParsingMode mode : {QUrl::StrictMode, QUrl::TolerantMode}) {
        const auto link = SelectsLink::parse(QUrl(text, mode), home);
        if (!link) continue;
        QString path = link->folder.toLocalFile();
        if (path.size() > 1) path.chop(1);
        if (!SelectsLink::isAllowedPath(path, home)) __builtin_trap();
        const QUrl formed = link->url();
        if (SelectsLink::parse(formed, home) != link) __builtin_trap();
        if (SelectsLink::parse(QUrl(formed.toString(QUrl::FullyEncoded), QUrl::StrictMode), home) != link)
            __builtin_trap();
    }
    return 0;
}
