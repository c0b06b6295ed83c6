#pragma once
// The kit's layout and movement tokens: spacings, corner radii, text styles, animations and the
// desktop's reduce-motion setting. Lengths are device-independent pixels; text styles are the
// application font scaled, so they follow the desktop's font size.
#include <atomic>

#include <QByteArray>
#include <QEasingCurve>
#include <QFont>
#include <QVariant>

class QObject;
class QVariantAnimation;

namespace varnelt {

namespace Misure {

inline constexpr double spazioXS = 4;
inline constexpr double spazioS = 8;
inline constexpr double spazioM = 12;
inline constexpr double spazioL = 16;
inline constexpr double spazioXL = 24;
inline constexpr double spazioXXL = 32;

inline constexpr double raggioS = 6;
inline constexpr double raggioM = 8;
inline constexpr double raggioL = 10;
inline constexpr double raggioXL = 12;

// Text styles, each a size relative to the application font (the body).
enum class Stile {
    titoloGrande,
    titolo1,
    titolo2,
    titolo3,
    intestazione,
    corpo,
    richiamo,
    sottotitolo,
    nota,
    didascalia
};

double scala(Stile stile);
// The application font at a style's size and the given weight; headings default to semibold.
QFont font(Stile stile, QFont::Weight peso = QFont::Normal);
// The same at an explicit point size, for symbols and marks drawn at a fixed size.
QFont fontPunti(double punti, QFont::Weight peso = QFont::Normal);

// Made once, at the first read.
const QFont& titolo();         // large title, bold
const QFont& titoloSezione();  // title 3, semibold
const QFont& numero();         // title 2, semibold
const QFont& etichetta();      // caption, medium

}  // namespace Misure

// An easing curve with its duration.
struct Animazione {
    QEasingCurve curva;
    int durataMs = 0;
};

namespace Movimento {

// Made once, at the first read.
const Animazione& rapido();   // ease out, 0.15 s
const Animazione& morbido();  // ease in and out, 0.25 s
const Animazione& arrivo();   // spring: response 0.42 s, damping 0.62

// A spring of the given response (seconds) and damping fraction as an easing curve: the curve
// follows the spring's path, may overshoot, and ends exactly at 1 when the spring has settled.
Animazione molla(int rispostaMs, int smorzamentoCentesimi);

// Whether the desktop asks for reduced motion. Read at every use; any thread.
bool riduci();
void impostaRiduci(bool riduci);

}  // namespace Movimento

// Animates `proprieta` of `oggetto` to `valore` with `animazione`, replacing a running animation of
// the same property; with reduced motion the value is set at once and nothing is returned.
QVariantAnimation* animazioneSobria(QObject& oggetto, const QByteArray& proprieta, const QVariant& valore,
                                    const Animazione& animazione);

}  // namespace varnelt
