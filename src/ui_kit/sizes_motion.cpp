#include "ui_kit/sizes_motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <QGuiApplication>
#include <QPointF>
#include <QVariantAnimation>

namespace varnelt {

namespace Misure {

double scala(Stile stile) {
    // The desktop's type ramp over a 13-point body.
    switch (stile) {
    case Stile::titoloGrande: return 2.0;
    case Stile::titolo1: return 22.0 / 13.0;
    case Stile::titolo2: return 17.0 / 13.0;
    case Stile::titolo3: return 15.0 / 13.0;
    case Stile::intestazione: return 1.0;
    case Stile::corpo: return 1.0;
    case Stile::richiamo: return 12.0 / 13.0;
    case Stile::sottotitolo: return 11.0 / 13.0;
    case Stile::nota: return 0.77;
    case Stile::didascalia: return 0.77;
    }
    return 1.0;
}

namespace {

double puntiCorpo() {
    const QFont base = QGuiApplication::font();
    return base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
}

}  // namespace

QFont font(Stile stile, QFont::Weight peso) {
    QFont risultato = QGuiApplication::font();
    risultato.setPointSizeF(puntiCorpo() * scala(stile));
    // A headline is the body size at semibold unless a weight is asked for.
    risultato.setWeight(stile == Stile::intestazione && peso == QFont::Normal ? QFont::DemiBold : peso);
    return risultato;
}

QFont fontPunti(double punti, QFont::Weight peso) {
    QFont risultato = QGuiApplication::font();
    risultato.setPointSizeF(punti);
    risultato.setWeight(peso);
    return risultato;
}

const QFont& titolo() {
    static const QFont f = font(Stile::titoloGrande, QFont::Bold);
    return f;
}

const QFont& titoloSezione() {
    static const QFont f = font(Stile::titolo3, QFont::DemiBold);
    return f;
}

const QFont& numero() {
    static const QFont f = font(Stile::titolo2, QFont::DemiBold);
    return f;
}

const QFont& etichetta() {
    static const QFont f = font(Stile::didascalia, QFont::Medium);
    return f;
}

}  // namespace Misure

namespace Movimento {

namespace {

std::atomic<bool> riduciMovimento{false};

// The usual cubic ease curves through (0, 0) and (1, 1).
Animazione curva(QPointF c1, QPointF c2, int durataMs) {
    QEasingCurve easing(QEasingCurve::BezierSpline);
    easing.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return Animazione{easing, durataMs};
}

}  // namespace

const Animazione& rapido() {
    static const Animazione a = curva(QPointF(0, 0), QPointF(0.58, 1), 150);
    return a;
}

const Animazione& morbido() {
    static const Animazione a = curva(QPointF(0.42, 0), QPointF(0.58, 1), 250);
    return a;
}

const Animazione& arrivo() {
    static const Animazione a = molla(420, 62);
    return a;
}

Animazione molla(int rispostaMs, int smorzamentoCentesimi) {
    const double risposta = std::max(rispostaMs, 1) / 1000.0;
    const double zeta = std::clamp(smorzamentoCentesimi / 100.0, 0.05, 0.99);
    const double omega = 2 * std::numbers::pi / risposta;
    const double decadimento = zeta * omega;
    const double omegaSmorzata = omega * std::sqrt(1 - zeta * zeta);
    // Settled when the envelope is under a thousandth of the travel.
    const double durata = std::log(1000.0 / std::sqrt(1 - zeta * zeta)) / decadimento;
    const auto posizione = [&](double t) {
        return 1 - std::exp(-decadimento * t) *
                       (std::cos(omegaSmorzata * t) + decadimento / omegaSmorzata * std::sin(omegaSmorzata * t));
    };
    const auto velocita = [&](double t) {
        return std::exp(-decadimento * t) * (omega * omega / omegaSmorzata) * std::sin(omegaSmorzata * t);
    };
    // The path as cubic segments through samples, with the spring's own slopes as tangents. Qt
    // 6.4's spline easing writes out of bounds from 11 segments on (seen with valgrind); eight stay
    // clear of that and, with exact tangents, still follow the spring closely.
    constexpr int segmenti = 8;
    QEasingCurve easing(QEasingCurve::BezierSpline);
    const double passo = 1.0 / segmenti;
    for (int i = 0; i < segmenti; ++i) {
        const double x0 = i * passo;
        const double x1 = (i + 1) * passo;
        const double y0 = posizione(x0 * durata);
        const double y1 = i + 1 == segmenti ? 1.0 : posizione(x1 * durata);
        const double d0 = velocita(x0 * durata) * durata;
        const double d1 = i + 1 == segmenti ? 0.0 : velocita(x1 * durata) * durata;
        easing.addCubicBezierSegment(QPointF(x0 + passo / 3, y0 + d0 * passo / 3),
                                     QPointF(x1 - passo / 3, y1 - d1 * passo / 3), QPointF(x1, y1));
    }
    return Animazione{easing, static_cast<int>(std::lround(durata * 1000))};
}

bool riduci() { return riduciMovimento.load(std::memory_order_relaxed); }

void impostaRiduci(bool valore) { riduciMovimento.store(valore, std::memory_order_relaxed); }

}  // namespace Movimento

QVariantAnimation* animazioneSobria(QObject& oggetto, const QByteArray& proprieta, const QVariant& valore,
                                    const Animazione& animazione) {
    const QString nome = QStringLiteral("animazioneSobria:") + QString::fromLatin1(proprieta);
    if (auto* inCorso = oggetto.findChild<QVariantAnimation*>(nome, Qt::FindDirectChildrenOnly)) {
        inCorso->stop();
        delete inCorso;
    }
    if (Movimento::riduci() || animazione.durataMs <= 0) {
        oggetto.setProperty(proprieta.constData(), valore);
        return nullptr;
    }
    // A variant animation, not a property animation: Qt keeps running property animations in a
    // table keyed by target address, which a target destroyed mid-animation leaves dangling.
    auto* nuova = new QVariantAnimation(&oggetto);
    nuova->setObjectName(nome);
    nuova->setStartValue(oggetto.property(proprieta.constData()));
    nuova->setEndValue(valore);
    nuova->setDuration(animazione.durataMs);
    nuova->setEasingCurve(animazione.curva);
    QObject::connect(
        nuova, &QVariantAnimation::valueChanged, &oggetto,
        [&oggetto, proprieta](const QVariant& corrente) { oggetto.setProperty(proprieta.constData(), corrente); });
    nuova->start(QAbstractAnimation::DeleteWhenStopped);
    return nuova;
}

}  // namespace varnelt
