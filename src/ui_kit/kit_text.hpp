#pragma once
// The kit's own user texts: looked up in the kit's string table with the English text as key.
// Texts a caller passes in are the caller's and are not looked up here.
#include <QCoreApplication>
#include <QString>

namespace varnelt {

inline QString kitText(const char* english) { return QCoreApplication::translate("VarneltKit", english); }

}  // namespace varnelt
