#pragma once
// The user's choice of appearance: like the desktop, always light or always dark. The application
// runs the Fusion style with a light and a dark palette of ours; applying a choice swaps the
// application palette at once, and every window repaints with it.
#include <array>
#include <optional>

#include <QComboBox>
#include <QPalette>
#include <QString>
#include <QStringView>
#include <QWidget>

#include "app_services/user_defaults.hpp"

namespace varnelt {

class Aspetto {
public:
    enum Caso { system, light, dark };

    constexpr Aspetto(Caso caso) : caso_(caso) {}
    constexpr Caso caso() const { return caso_; }
    bool operator==(const Aspetto&) const = default;

    // In the picker's order.
    static constexpr std::array<Aspetto, 3> tutti() { return {system, light, dark}; }

    // The settings key, "appearance".
    static QString chiave();
    // "system", "light", "dark".
    QString valore() const;
    // Exactly one of the three stored texts; nothing for any other.
    static std::optional<Aspetto> daValore(QStringView text);
    // The picker's label, through the kit's string table.
    QString etichetta() const;

    // The one reader of the stored choice: the default when the key is absent, holds no text or
    // any other text ("Dark", "sepia").
    static Aspetto memorizzato(const UserDefaults& defaults, Aspetto predefinito);

    // Makes this the application's appearance: Fusion with our light or dark palette, the system
    // case following the desktop's preference (and its later changes).
    void applica() const;

    // The choice applied last (system before any).
    static Aspetto corrente();
    // Whether the application shows the dark palette now.
    static bool scuroAttivo();
    // The desktop's preference, fed by the desktop settings; re-applies when the choice is system.
    static void impostaSistemaScuro(bool scuro);
    static bool sistemaScuro();

    static QPalette paletteChiara();
    static QPalette paletteScura();

private:
    Caso caso_;
};

// The appearance control of the settings window: "Appearance" and a choice of the three cases,
// bound to "appearance" in the given settings. Choosing a case stores it and applies it.
class AspettoPicker final : public QWidget {
    Q_OBJECT
public:
    explicit AspettoPicker(Aspetto predefinito, UserDefaults& defaults = UserDefaults::standard(),
                           QWidget* parent = nullptr);

    Aspetto scelto() const;
    QComboBox* scelta() const { return combo_; }

private:
    UserDefaults& defaults_;
    QComboBox* combo_;
};

}  // namespace varnelt
