#pragma once
// The kit's own user texts: looked up in the kit's string table with the English text as key.
// Texts a caller passes in are the caller's and are not looked up here.
#include <QCoreApplication>
#include <QString>

namespace varnelt {

inline QString kitText(const char* english) { return QCoreApplication::translate("VarneltKit", english); }

// A tooltip that carries outside text (a file name, a code list's names, a photographer) shown
// as it is: a tooltip that looks like markup would otherwise be read as markup.
QString plainTip(const QString& text);

}  // namespace varnelt
