#pragma once
// Leaves the application's appearance as a test found it: following a light desktop, with the
// palette it had, so that the tests of other widgets in the same run see the same palette.
#include <QApplication>
#include <QPalette>

#include "ui_kit/appearance.hpp"

namespace varnelt::test {

class AppearanceGuard {
public:
    AppearanceGuard() : saved_(QApplication::palette()) {}
    ~AppearanceGuard() {
        Aspetto::impostaSistemaScuro(false);
        Aspetto(Aspetto::system).applica();
        QApplication::setPalette(saved_);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    }
    AppearanceGuard(const AppearanceGuard&) = delete;
    AppearanceGuard& operator=(const AppearanceGuard&) = delete;

private:
    QPalette saved_;
};

}  // namespace varnelt::test
