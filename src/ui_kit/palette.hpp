#pragma once
// The kit's colours in one place: tone pairs for the light and the dark look, the palette every
// view reads, and the contrast arithmetic that keeps the pairs legible.
//
// Qt has no dynamic colours, so a palette colour is a `Colore`: a rule that picks its value from
// the QPalette of the widget painting it. A window switched to a dark palette repaints every kit
// colour dark without any widget knowing about it. Every value here is immutable and made once
// (function-local statics, constexpr), so any thread may read it.
#include <array>
#include <cstdint>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace varnelt {

class Colore;

// A pair of 0xRRGGBB values: the light side and the dark side of one colour.
struct Tono {
    std::uint32_t chiaro = 0;
    std::uint32_t scuro = 0;

    constexpr std::uint32_t valore(bool lato) const { return lato ? scuro : chiaro; }
    // The fixed, opaque colour of one side.
    QColor colore(bool lato) const;
    // The colour that follows the palette it is resolved against.
    Colore colore() const;

    bool operator==(const Tono&) const = default;

    static const Tono accento;
    static const Tono carta;
    static const Tono testoSecondario;
    static const Tono bene;
    static const Tono beneTesto;
    static const Tono avviso;
    static const Tono avvisoTesto;
    static const Tono errore;
    static const Tono erroreTesto;
    static const Tono errorePieno;
};

inline constexpr Tono Tono::accento{0x3a3a3c, 0xd1d1d6};
inline constexpr Tono Tono::carta{0xffffff, 0x1c1c1e};
inline constexpr Tono Tono::testoSecondario{0x5f5f64, 0xa8a8ad};
inline constexpr Tono Tono::bene{0x2e7a4b, 0x6dbb8a};
inline constexpr Tono Tono::beneTesto{0x24653d, 0x7fc79a};
inline constexpr Tono Tono::avviso{0xb25e00, 0xff9f0a};
inline constexpr Tono Tono::avvisoTesto{0x8a4a00, 0xffb340};
inline constexpr Tono Tono::errore{0xd12b26, 0xff5a52};
inline constexpr Tono Tono::erroreTesto{0xb3261e, 0xff8a82};
// Darker on the dark side than on the light one: a solid fill under white text in both looks.
inline constexpr Tono Tono::errorePieno{0xb3261e, 0xa8231c};

// A colour resolved against the palette of the widget that paints it.
class Colore {
public:
    // One colour for the light side, one for the dark side.
    static Colore coppia(QColor chiaro, QColor scuro);
    // A colour role of the palette itself (the system colours: label, control background, ...).
    static Colore ruolo(QPalette::ColorRole ruolo);

    QColor per(const QPalette& palette) const;
    QColor per(const QWidget& widget) const;
    // The same rule with its alpha multiplied by `opacita` (0 to 1).
    Colore conOpacita(double opacita) const;

    bool operator==(const Colore&) const = default;

private:
    enum class Tipo : std::uint8_t { coppia, ruolo };
    Colore(Tipo tipo, QRgb chiaro, QRgb scuro, QPalette::ColorRole ruolo, double opacita)
        : tipo_(tipo), chiaro_(chiaro), scuro_(scuro), ruolo_(ruolo), opacita_(opacita) {}

    Tipo tipo_;
    QRgb chiaro_;
    QRgb scuro_;
    QPalette::ColorRole ruolo_;
    double opacita_;
};

// The system colours as the palette gives them.
namespace Sistema {
// The label colour: the palette's WindowText.
const Colore& primario();
// Secondary text: the label colour at half strength.
const Colore& secondario();
// The control background: the palette's Base.
const Colore& fondoControllo();
// The separator: the palette's Mid.
const Colore& separatore();
}  // namespace Sistema

namespace Tavolozza {

inline constexpr double opacitaScelta = 0.1;  // ring track, chosen tile
inline constexpr double opacitaTinta = 0.08;  // tints behind a state, bar track, disabled button

// Whether a palette counts as dark: its Window colour's lightness is below one half.
bool scuro(const QPalette& palette);
bool scuro(const QWidget& widget);

const Colore& grafite();
const Colore& carta();
const Colore& velo();
const Colore& grigio();
const Colore& secondario();
const Colore& testo();
const Colore& inchiostro();
const Colore& gesso();
const Colore& fondoScheda();
const Colore& separatore();
const Colore& rossoTesto();
const Colore& rossoVelo();
const Colore& arancio();
const Colore& ambra();
const Colore& rosso();
const Colore& rossoScritta();
const Colore& rossoPieno();
const Colore& verde();
const Colore& verdeTesto();

// The fixed-pitch system font at the body size, and at the callout size.
const QFont& monospaziato();
const QFont& monospaziatoPiccolo();

}  // namespace Tavolozza

namespace Contrasto {

struct VoceTono {
    std::string_view etichetta;
    Tono tono;
};

inline constexpr std::array<VoceTono, 5> toniTesto{{
    {"accento", Tono::accento},
    {"testoSecondario", Tono::testoSecondario},
    {"beneTesto", Tono::beneTesto},
    {"avvisoTesto", Tono::avvisoTesto},
    {"erroreTesto", Tono::erroreTesto},
}};
inline constexpr std::array<VoceTono, 4> toniSegno{{
    {"accento", Tono::accento},
    {"bene", Tono::bene},
    {"avviso", Tono::avviso},
    {"errore", Tono::errore},
}};
inline constexpr std::array<std::uint32_t, 4> sfondiChiari{0xffffff, 0xf5f5f5, 0xececec, 0xe6e6e6};
inline constexpr std::array<std::uint32_t, 5> sfondiScuri{0x1e1e1e, 0x282828, 0x2c2c2c, 0x323232, 0x3a3a3a};

// Relative luminance of 0xRRGGBB, 0 (black) to 1 (white).
double luminanza(std::uint32_t rgb);
// Contrast ratio, 1 to 21, the same whichever comes first.
double rapporto(std::uint32_t a, std::uint32_t b);
// The lowest ratio of one side of a tone against that side's backgrounds.
double minimo(const Tono& tono, bool scuro);

}  // namespace Contrasto

}  // namespace varnelt
