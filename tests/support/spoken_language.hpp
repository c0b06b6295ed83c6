#pragma once
// The language a test's widgets speak, with the compiled catalogues the program installs for it:
// English has one too, which holds the singular of every counted text.
#include <QCoreApplication>
#include <QTranslator>

#include <string>

#include "app_services/app_language.hpp"
#include "app_services/user_defaults.hpp"

namespace varnelt::test {

// Drops every catalogue installed so far and starts the language as the program does; returns
// its code.
inline std::string speak(AppLanguage language) {
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    MemoryUserDefaults defaults;
    AppLanguage::apply(language, defaults);
    return AppLanguage::start(*QCoreApplication::instance(), defaults);
}

// A language for one scope; English again after it.
class SpokenLanguage {
public:
    explicit SpokenLanguage(AppLanguage language) : code_(speak(language)) {}
    ~SpokenLanguage() { speak(AppLanguage::english); }
    SpokenLanguage(const SpokenLanguage&) = delete;
    SpokenLanguage& operator=(const SpokenLanguage&) = delete;

    const std::string& code() const { return code_; }

private:
    std::string code_;
};

}  // namespace varnelt::test
