#pragma once
// Driving and looking at kit widgets offscreen: pointer events, finishing animations at once,
// hosting a widget on a window of a given palette and comparing painted pixels.
#include <cstdlib>

#include <QApplication>
#include <QColor>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "ui_kit/sizes_motion.hpp"

namespace varnelt::test {

inline void entra(QWidget& widget) {
    const QPointF centro = QRectF(widget.rect()).center();
    QEnterEvent evento(centro, centro, widget.mapToGlobal(centro));
    QApplication::sendEvent(&widget, &evento);
}

inline void esce(QWidget& widget) {
    QEvent evento(QEvent::Leave);
    QApplication::sendEvent(&widget, &evento);
}

inline void premi(QWidget& widget, QEvent::Type tipo = QEvent::MouseButtonPress) {
    const QPointF centro = QRectF(widget.rect()).center();
    QMouseEvent evento(tipo, centro, widget.mapToGlobal(centro), Qt::LeftButton,
                       tipo == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &evento);
}

inline void rilascia(QWidget& widget) { premi(widget, QEvent::MouseButtonRelease); }

// Runs every running animation below `radice` to its end.
inline void finisci(QObject& radice) {
    for (QVariantAnimation* animazione : radice.findChildren<QVariantAnimation*>())
        if (animazione->state() == QAbstractAnimation::Running) animazione->setCurrentTime(animazione->duration());
}

// Sets reduced motion for one test and puts the default back.
struct Riduci {
    explicit Riduci(bool valore) { Movimento::impostaRiduci(valore); }
    ~Riduci() { Movimento::impostaRiduci(false); }
};

// A window of the given palette with `widget` inside, `margine` pixels from each edge.
struct Ospite {
    QWidget finestra;
    explicit Ospite(const QPalette& palette, QWidget* widget, int margine = 16) {
        finestra.setPalette(palette);
        finestra.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&finestra);
        layout->setContentsMargins(margine, margine, margine, margine);
        layout->addWidget(widget);
        finestra.show();
        finestra.adjustSize();
    }
    QImage grab() { return finestra.grab().toImage(); }
    QColor fondo() const { return finestra.palette().color(QPalette::Window); }
};

// `sopra` painted over `sotto`.
inline QColor composto(const QColor& sopra, const QColor& sotto) {
    const double a = sopra.alphaF();
    const auto c = [a](double s, double d) { return s * a + d * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(c(sopra.redF(), sotto.redF())),
                            static_cast<float>(c(sopra.greenF(), sotto.greenF())),
                            static_cast<float>(c(sopra.blueF(), sotto.blueF())));
}

inline ::testing::AssertionResult vicino(const QColor& visto, const QColor& atteso, int tolleranza = 2) {
    if (std::abs(visto.red() - atteso.red()) <= tolleranza && std::abs(visto.green() - atteso.green()) <= tolleranza &&
        std::abs(visto.blue() - atteso.blue()) <= tolleranza)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saw " << visto.name().toStdString() << ", expected "
                                         << atteso.name().toStdString();
}

// How many pixels of `immagine` have exactly the colour `colore` (alpha ignored).
inline int quanti(const QImage& immagine, const QColor& colore) {
    int n = 0;
    for (int y = 0; y < immagine.height(); ++y)
        for (int x = 0; x < immagine.width(); ++x)
            if ((immagine.pixel(x, y) & 0xffffff) == (colore.rgb() & 0xffffff)) ++n;
    return n;
}

}  // namespace varnelt::test
