#pragma once
// User texts of the workspace: looked up in the application's string table under their English
// text, which stands where there is no translation. Safe on any thread.
#include <string>

#include <QCoreApplication>
#include <QString>

namespace varnelt::workspace {

inline QString userText(const char* english) { return QCoreApplication::translate("CreditModel", english); }
// A counted text ("%n photos ..."), in the form its number asks for.
inline QString userText(const char* english, int count) {
    return QCoreApplication::translate("CreditModel", english, nullptr, count);
}
inline std::string userString(const char* english) { return userText(english).toStdString(); }

}  // namespace varnelt::workspace
