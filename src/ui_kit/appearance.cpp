/*
 * Decides whether the application is light or dark and draws it that way through a Fusion-based
 * style and two fixed palettes. Two main-thread variables hold the state, the applied choice and
 * the desktop's last reported preference, and scuroAttivo() combines them into one yes or no. Both
 * applica() and impostaSistemaScuro() update their variable first and then call showPalette(),
 * which reads nothing but the flag it is given. The picker reads the stored text to select an
 * entry, and on a change it stores the new text before applying it.
 */
#include "ui_kit/appearance.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QStyleFactory>

#include "ui_kit/kit_text.hpp"
#include "ui_kit/palette.hpp"

namespace varnelt {
namespace {

// Main-thread state of the running application.
Aspetto::Caso chosen = Aspetto::system;
// Kept up to date even while light or dark is chosen, so a later switch to system shows the right
// palette at once.
bool desktopDark = false;

// Colours are written as 0xRRGGBB with no alpha byte. That works because QColor::fromRgb ignores
// alpha and yields an opaque colour.
struct Roles {
    QRgb window, windowText, base, alternateBase, button, light, midlight, mid, dark, shadow, highlight, placeholder,
        link, linkVisited, disabledText;
};

QPalette makePalette(const Roles& r) {
    QPalette p;
    // setColor without a group writes the active, inactive and disabled groups together, so the
    // disabled exceptions below have to come after these calls or they would be overwritten.
    auto both = [&](QPalette::ColorRole role, QRgb rgb) { p.setColor(role, QColor::fromRgb(rgb)); };
    both(QPalette::Window, r.window);
    both(QPalette::WindowText, r.windowText);
    both(QPalette::Base, r.base);
    both(QPalette::AlternateBase, r.alternateBase);
    both(QPalette::ToolTipBase, r.base);
    both(QPalette::ToolTipText, r.windowText);
    both(QPalette::PlaceholderText, r.placeholder);
    both(QPalette::Text, r.windowText);
    both(QPalette::Button, r.button);
    both(QPalette::ButtonText, r.windowText);
    both(QPalette::BrightText, 0xffffff);
    both(QPalette::Light, r.light);
    both(QPalette::Midlight, r.midlight);
    both(QPalette::Mid, r.mid);
    both(QPalette::Dark, r.dark);
    both(QPalette::Shadow, r.shadow);
    both(QPalette::Highlight, r.highlight);
    both(QPalette::HighlightedText, 0xffffff);
    both(QPalette::Link, r.link);
    both(QPalette::LinkVisited, r.linkVisited);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor::fromRgb(r.disabledText));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor::fromRgb(r.mid));
    return p;
}

// Fusion, with the edge of an unchecked box drawn in a tone that stands out from the window in
// both palettes (Fusion darkens the window colour, which vanishes on a dark window), and a
// checked push button (the chosen segment of a choice) filled with graphite: Fusion only darkens
// it a shade, which on the dark palette reads as the unchosen one.
class KitStyle final : public QProxyStyle {
public:
    // The proxy style takes ownership of the Fusion instance.
    KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // Everything except a checked, non-flat push button stays with Fusion, including an option
        // of another type, for which the cast gives null.
        if (element != CE_PushButton || !button || !(button->state & State_On) ||
            (button->features & QStyleOptionButton::Flat)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const bool enabled = button->state & State_Enabled;
        QColor fill = Tavolozza::grafite().per(button->palette);
        const QColor text = Tavolozza::carta().per(button->palette);
        // A disabled segment keeps its fill at 40% opacity, so it still reads as the chosen one
        // but fades into what lies behind it.
        if (!enabled) fill.setAlphaF(0.4f);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(button->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        // The base push button drawing, which would also show the focus, is bypassed here, so the
        // ring is drawn by hand. An inset of 2.5 centres the one-pixel pen on a pixel row: it
        // covers 2 to 3 and stays crisp.
        if (button->state & State_HasFocus) {
            painter->setPen(QPen(text, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(button->rect).adjusted(2.5, 2.5, -2.5, -2.5), 2, 2);
        }
        painter->restore();
        // The option is const, so the label is drawn from a copy with its own rectangle and text
        // colour. When disabled, the palette's disabled ButtonText is left in place.
        QStyleOptionButton label = *button;
        label.rect = subElementRect(SE_PushButtonContents, button, widget);
        if (enabled) label.palette.setColor(QPalette::ButtonText, text);
        QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // Fusion paints the box first and the edge goes over it; in the opposite order Fusion
        // would cover the edge. Checked and partly checked boxes return before the overlay.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox || (option->state & (State_On | State_NoChange))) return;
        const QColor window = option->palette.color(QPalette::Window);
        // Text is read from the active group, so a disabled box gets the same edge strength as an
        // enabled one.
        const QColor text = option->palette.color(QPalette::Active, QPalette::WindowText);
        QColor edge;
        // The mix is 45% window and 55% text. In the dark palette red goes from 30 and 232 to
        // about 141, in the light one from 236 and 29 to about 122, clear of the window in both.
        edge.setRgbF(0.45f * window.redF() + 0.55f * text.redF(), 0.45f * window.greenF() + 0.55f * text.greenF(),
                     0.45f * window.blueF() + 0.55f * text.blueF());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -1.5, -1.5), 2, 2);
        painter->restore();
    }
};

// Without an application object this does nothing, but the callers have already recorded their
// state, so a later applica() still shows the right palette.
void showPalette(bool dark) {
    if (!qGuiApp) return;
    const QPalette& palette = dark ? Aspetto::paletteScura() : Aspetto::paletteChiara();
    if (auto* app = qobject_cast<QApplication*>(qApp)) {
        // The style is installed once and then kept, so later switches change only the palette.
        // QApplication takes ownership of it.
        if (!dynamic_cast<KitStyle*>(app->style())) QApplication::setStyle(new KitStyle);
        QApplication::setPalette(palette);
        // The change reaches the widgets as posted events; deliver them now, so that nothing
        // paints with the old palette.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    } else {
        QGuiApplication::setPalette(palette);
    }
}

}  // namespace

QString Aspetto::chiave() { return QStringLiteral("appearance"); }

// These texts are both the stored setting and the picker's item data. Renaming one would make
// choices already stored under it fall back to the default.
QString Aspetto::valore() const {
    switch (caso_) {
    case system: return QStringLiteral("system");
    case light: return QStringLiteral("light");
    case dark: return QStringLiteral("dark");
    }
    return {};
}

// Compares with what valore() writes, so reading and writing cannot drift apart. A new case must
// also be added to tutti() to be recognised here.
std::optional<Aspetto> Aspetto::daValore(QStringView text) {
    for (Aspetto a : tutti())
        if (text == a.valore()) return a;
    return std::nullopt;
}

QString Aspetto::etichetta() const {
    switch (caso_) {
    case system: return kitText(QT_TRANSLATE_NOOP("VarneltKit", "Same as the system"));
    case light: return kitText(QT_TRANSLATE_NOOP("VarneltKit", "Light (day)"));
    case dark: return kitText(QT_TRANSLATE_NOOP("VarneltKit", "Dark (night)"));
    }
    return {};
}

Aspetto Aspetto::memorizzato(const UserDefaults& defaults, Aspetto predefinito) {
    const auto text = defaults.stringValue(chiave());
    if (!text) return predefinito;
    return daValore(*text).value_or(predefinito);
}

void Aspetto::applica() const {
    // Must be set before scuroAttivo() is called, which reads it. Nothing is stored here; that is
    // left to the picker.
    chosen = caso_;
    showPalette(scuroAttivo());
}

Aspetto Aspetto::corrente() { return chosen; }

// With a dark desktop, system gives true and light gives false; with a light desktop, only dark
// gives true.
bool Aspetto::scuroAttivo() { return chosen == dark || (chosen == system && desktopDark); }

void Aspetto::impostaSistemaScuro(bool scuro) {
    // A repeated report causes no repaint. As the choice starts as system, a first report of true
    // shows the dark palette even before any applica().
    if (desktopDark == scuro) return;
    desktopDark = scuro;
    if (chosen == system) showPalette(scuroAttivo());
}

bool Aspetto::sistemaScuro() { return desktopDark; }

QPalette Aspetto::paletteChiara() {
    // Built on the first call and copied out afterwards. The designated initialisers must keep the
    // order in which Roles declares its members.
    static const QPalette palette = makePalette({.window = 0xececec,
                                                 .windowText = 0x1d1d1f,
                                                 .base = 0xffffff,
                                                 .alternateBase = 0xf4f4f5,
                                                 .button = 0xf8f8f8,
                                                 .light = 0xffffff,
                                                 .midlight = 0xe3e3e3,
                                                 .mid = 0xc6c6c8,
                                                 .dark = 0xa0a0a5,
                                                 .shadow = 0x6e6e73,
                                                 .highlight = 0x5f5f64,
                                                 .placeholder = 0x6e6e73,
                                                 .link = 0x0066cc,
                                                 .linkVisited = 0x6b3fa0,
                                                 .disabledText = 0xa0a0a5});
    return palette;
}

QPalette Aspetto::paletteScura() {
    // Mid is lighter than Base here and darker than Base in the light palette, so the disabled
    // highlight taken from it shows in both.
    static const QPalette palette = makePalette({.window = 0x1e1e1e,
                                                 .windowText = 0xe8e8ed,
                                                 .base = 0x2a2a2c,
                                                 .alternateBase = 0x323234,
                                                 .button = 0x3a3a3c,
                                                 .light = 0x505052,
                                                 .midlight = 0x3e3e40,
                                                 .mid = 0x4a4a4c,
                                                 .dark = 0x141414,
                                                 .shadow = 0x000000,
                                                 .highlight = 0x636366,
                                                 .placeholder = 0x9d9da2,
                                                 .link = 0x4da3ff,
                                                 .linkVisited = 0xb48cff,
                                                 .disabledText = 0x6e6e73});
    return palette;
}

// The settings are held by reference and must outlive the picker. The default only helps to pick
// the first selection and is not kept.
AspettoPicker::AspettoPicker(Aspetto predefinito, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults), combo_(new QComboBox(this)) {
    auto* label = new QLabel(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Appearance")), this);
    label->setBuddy(combo_);
    combo_->setAccessibleName(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Appearance")));
    // Each item carries its stored text as data, so selection and storage depend neither on the
    // translated label nor on the position.
    for (Aspetto a : Aspetto::tutti()) combo_->addItem(a.etichetta(), a.valore());
    combo_->setCurrentIndex(combo_->findData(Aspetto::memorizzato(defaults_, predefinito).valore()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(combo_, 1);
    // Connected after the first selection: showing the picker applies nothing.
    connect(combo_, &QComboBox::currentIndexChanged, this, [this] {
        const Aspetto a = scelto();
        // Stored before applying, because applica() delivers the palette events before it returns.
        defaults_.setValue(Aspetto::chiave(), a.valore());
        defaults_.sync();
        a.applica();
    });
}

Aspetto AspettoPicker::scelto() const {
    // With no current item the data matches no stored text, and the answer is system, not the
    // default given to the constructor.
    return Aspetto::daValore(combo_->currentData().toString()).value_or(Aspetto::system);
}

}  // namespace varnelt
