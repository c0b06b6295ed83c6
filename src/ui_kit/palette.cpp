/*
 * Turns the kit's colour rules into actual colours, chooses its fixed-pitch fonts and computes
 * contrast. A rule holds either a light and dark pair or a palette role, plus an opacity, and
 * takes a value only when resolved against a palette. The named colours are such rules, built on
 * first use and kept, so one object serves both looks. The contrast functions build on each other,
 * from luminance to ratio to the lowest ratio over a list of backgrounds.
 */
#include "ui_kit/palette.hpp"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QWidget>

#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

namespace {

// The result is fully opaque: 0xff3b30 becomes red 255, green 59, blue 48.
QColor daRGB(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                           static_cast<int>(rgb & 0xff));
}

// Desktop palettes have no red of their own; this is the one red the veil of a clearing chip uses.
constexpr std::uint32_t rossoSistema = 0xff3b30;

// The desktop's fixed font, or the first family the font database calls fixed pitch where that
// one is not (fontconfig tags some monospaced families, Noto Sans Mono among them, as dual width).
QFont fissoDelSistema() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font actually matched, which can differ from the one requested.
    if (QFontInfo(font).fixedPitch()) return font;
    const QStringList famiglie = QFontDatabase::families();
    // The first round considers only families with "Mono" in their name, the second any
    // fixed-pitch family. If neither yields one, the desktop's font is returned as it is.
    for (bool soloMono : {true, false}) {
        for (const QString& famiglia : famiglie) {
            if (soloMono && !famiglia.contains(QLatin1String("Mono"))) continue;
            if (!QFontDatabase::isFixedPitch(famiglia)) continue;
            QFont scelto(famiglia);
            if (QFontInfo(scelto).fixedPitch()) return scelto;
        }
    }
    return font;
}

QFont monospaziatoScalato(double scala) {
    QFont font = fissoDelSistema();
    const QFont base = QGuiApplication::font();
    // A font sized in pixels reports a point size of -1; 10 points then stand in. At that size a
    // scale of 0.9 gives 9.
    const double punti = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(punti * scala);
    return font;
}

}  // namespace

QColor Tono::colore(bool lato) const { return daRGB(valore(lato)); }

Colore Tono::colore() const { return Colore::coppia(daRGB(chiaro), daRGB(scuro)); }

Colore Colore::coppia(QColor chiaro, QColor scuro) {
    // rgba() keeps the alpha of each side, which the translucent pairs depend on.
    return Colore(Tipo::coppia, chiaro.rgba(), scuro.rgba(), QPalette::NoRole, 1.0);
}

Colore Colore::ruolo(QPalette::ColorRole ruolo) { return Colore(Tipo::ruolo, 0, 0, ruolo, 1.0); }

QColor Colore::per(const QPalette& palette) const {
    QColor colore;
    if (tipo_ == Tipo::ruolo) {
        // Reading the active group keeps the colour steady when the window loses focus or the
        // widget is disabled.
        colore = palette.color(QPalette::Active, ruolo_);
    } else {
        colore = QColor::fromRgba(Tavolozza::scuro(palette) ? scuro_ : chiaro_);
    }
    // Opacity multiplies the alpha the colour already has: alpha 200 at 0.5 becomes 100. The clamp
    // belongs here because conOpacita stores its product unchecked.
    if (opacita_ < 1.0) colore.setAlphaF(static_cast<float>(colore.alphaF() * std::clamp(opacita_, 0.0, 1.0)));
    return colore;
}

QColor Colore::per(const QWidget& widget) const { return per(widget.palette()); }

Colore Colore::conOpacita(double opacita) const {
    Colore copia = *this;
    // Repeated calls compound: 0.5 followed by 0.2 leaves 0.1.
    copia.opacita_ = opacita_ * opacita;
    return copia;
}

namespace Sistema {

const Colore& primario() {
    static const Colore colore = Colore::ruolo(QPalette::WindowText);
    return colore;
}

const Colore& secondario() {
    static const Colore colore = primario().conOpacita(0.5);
    return colore;
}

const Colore& fondoControllo() {
    static const Colore colore = Colore::ruolo(QPalette::Base);
    return colore;
}

const Colore& separatore() {
    static const Colore colore = Colore::ruolo(QPalette::Mid);
    return colore;
}

}  // namespace Sistema

namespace Tavolozza {

bool scuro(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5; }

bool scuro(const QWidget& widget) { return scuro(widget.palette()); }

// Defines one accessor per colour. The expression runs once, at the first call, and later calls
// return the same object.
#define VARNELT_COLORE(nome, espressione)           \
    const Colore& nome() {                          \
        static const Colore colore = (espressione); \
        return colore;                              \
    }

// Some names share a tone, so changing it moves both: grigio and secondario use testoSecondario,
// rossoTesto and rossoScritta use erroreTesto. In rossoVelo the shift by 24 puts the alpha in the
// top byte: 31 of 255 on the light side, 61 on the dark.
VARNELT_COLORE(grafite, Tono::accento.colore())
VARNELT_COLORE(carta, Tono::carta.colore())
VARNELT_COLORE(velo, Sistema::primario().conOpacita(0.09))
VARNELT_COLORE(grigio, Tono::testoSecondario.colore())
VARNELT_COLORE(secondario, Tono::testoSecondario.colore())
VARNELT_COLORE(testo, Sistema::primario())
VARNELT_COLORE(inchiostro, Colore::coppia(daRGB(0x1f1f1e), daRGB(0xf4f3ee)))
VARNELT_COLORE(gesso, Colore::coppia(daRGB(0xe6e6e3), daRGB(0x43433f)))
VARNELT_COLORE(fondoScheda, Sistema::fondoControllo())
VARNELT_COLORE(separatore, Sistema::separatore())
VARNELT_COLORE(rossoTesto, Tono::erroreTesto.colore())
VARNELT_COLORE(rossoVelo, Colore::coppia(QColor::fromRgba((31u << 24) | rossoSistema),
                                         QColor::fromRgba((61u << 24) | rossoSistema)))
VARNELT_COLORE(arancio, Tono::avviso.colore())
VARNELT_COLORE(ambra, Tono::avvisoTesto.colore())
VARNELT_COLORE(rosso, Tono::errore.colore())
VARNELT_COLORE(rossoScritta, Tono::erroreTesto.colore())
VARNELT_COLORE(rossoPieno, Tono::errorePieno.colore())
VARNELT_COLORE(verde, Tono::bene.colore())
VARNELT_COLORE(verdeTesto, Tono::beneTesto.colore())

#undef VARNELT_COLORE

const QFont& monospaziato() {
    // Built at the first call, which must come after the application object exists. A later change
    // of the application font is not picked up.
    static const QFont font = monospaziatoScalato(1.0);
    return font;
}

const QFont& monospaziatoPiccolo() {
    static const QFont font = monospaziatoScalato(Misure::scala(Misure::Stile::richiamo));
    return font;
}

}  // namespace Tavolozza

namespace Contrasto {

// Undoes the sRGB encoding of each channel before weighting it. The mask inside the lambda drops
// the higher channels that the shifts leave in place. The weights add up to 1, so white gives 1.
double luminanza(std::uint32_t rgb) {
    const auto lineare = [](std::uint32_t byte) {
        const double c = static_cast<double>(byte & 0xff) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lineare(rgb >> 16) + 0.7152 * lineare(rgb >> 8) + 0.0722 * lineare(rgb);
}

double rapporto(std::uint32_t a, std::uint32_t b) {
    const double la = luminanza(a);
    const double lb = luminanza(b);
    // The added 0.05 avoids division by zero for black and sets the upper limit: white on black is
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double minimo(const Tono& tono, bool scuro) {
    const std::uint32_t valore = tono.valore(scuro);
    // Generic because the two background arrays differ in length and therefore in type.
    const auto piuBasso = [valore](const auto& sfondi) {
        double risultato = 0;
        bool primo = true;
        for (const std::uint32_t sfondo : sfondi) {
            const double r = rapporto(valore, sfondo);
            // `primo` makes the first ratio replace the starting 0, which would otherwise stay the
            // lowest. Tono::carta on its light side gives 1, since its white is also one of the
            // backgrounds.
            if (primo || r < risultato) risultato = r;
            primo = false;
        }
        return risultato;
    };
    return scuro ? piuBasso(sfondiScuri) : piuBasso(sfondiChiari);
}

}  // namespace Contrasto

}  // namespace varnelt
