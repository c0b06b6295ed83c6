#pragma once
// One vocabulary for the state of a thing: seven states with their symbols and colours, and the
// components built on it: a state word with its symbol, a seal that arrives with a spring, a row
// naming a problem with its remedy, the empty state of a pane, and a tinted background.
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "ui_kit/palette.hpp"

namespace varnelt {

class GraphiteLinkButton;

enum class StatoVT { sicuro, conAvvisi, problema, annullato, sconosciuto, inCorso, informazione };

inline constexpr std::array<StatoVT, 7> tuttiGliStati{StatoVT::sicuro,      StatoVT::conAvvisi,   StatoVT::problema,
                                                      StatoVT::annullato,   StatoVT::sconosciuto, StatoVT::inCorso,
                                                      StatoVT::informazione};

// The state's symbol name (see Icons).
std::string_view simbolo(StatoVT stato);
// Symbols and fills.
Colore colore(StatoVT stato);
// Texts.
Colore coloreTesto(StatoVT stato);

namespace kit {
class Etichetta;
class Simbolo;
}  // namespace kit

// A state word after its symbol. The word is shown as given.
class StatoConSimbolo : public QWidget {
    Q_OBJECT
public:
    StatoConSimbolo(StatoVT stato, const QString& parola, bool grande = false, QWidget* parent = nullptr);
    StatoVT stato() const { return stato_; }
    QColor coloreParola() const;
    QColor coloreSimbolo() const;
    const QFont& fontParola() const;

private:
    StatoVT stato_;
    kit::Simbolo* simbolo_;
    kit::Etichetta* parola_;
};

// A large seal: a tinted badge with the state's symbol beside a title and optional lines. The
// badge arrives with a spring the first time it is shown, or whole at once with reduced motion.
class Sigillo : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double arrivo READ arrivo WRITE setArrivo)
public:
    Sigillo(StatoVT stato, const QString& titolo, const std::optional<QString>& sottotitolo = std::nullopt,
            const std::optional<QString>& perche = std::nullopt, QWidget* dettagli = nullptr,
            QWidget* parent = nullptr);

    bool arrivato() const { return arrivato_; }
    double scalaDistintivo() const;
    double opacitaDistintivo() const;

    double arrivo() const { return arrivo_; }
    void setArrivo(double valore);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class DistintivoSigillo;
    StatoVT stato_;
    QWidget* distintivo_;
    bool arrivato_ = false;
    double arrivo_ = 0;
};

// A problem and, when both a remedy text and an action are given, a link that runs the remedy.
class RigaConRimedio : public QWidget {
    Q_OBJECT
public:
    RigaConRimedio(StatoVT stato, const QString& testo, const std::optional<QString>& rimedio = std::nullopt,
                   std::function<void()> azione = {}, QWidget* parent = nullptr);
    // The remedy's button; none without a remedy and an action.
    GraphiteLinkButton* pulsante() const { return pulsante_; }
    QColor coloreTesto() const;

private:
    StatoVT stato_;
    kit::Etichetta* testo_;
    GraphiteLinkButton* pulsante_ = nullptr;
    std::function<void()> azione_;
};

// The empty state of a list or pane: a large symbol, a title, an optional text and actions.
class StatoVuoto : public QWidget {
    Q_OBJECT
public:
    StatoVuoto(std::string_view simbolo, const QString& titolo, const std::optional<QString>& testo = std::nullopt,
               const std::vector<QWidget*>& azioni = {}, QWidget* parent = nullptr);
};

// Puts a rounded tint of the state's colour behind a widget.
void fondoStato(QWidget& widget, StatoVT stato);

}  // namespace varnelt
