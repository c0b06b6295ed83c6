#pragma once
// Measuring components: a progress bar with an optional lighter second value, a progress ring, a
// selectable tile, a large number over its label, and a card to put any widget on.
#include <optional>
#include <string_view>

#include <QAbstractButton>
#include <QWidget>

#include "ui_kit/palette.hpp"
#include "ui_kit/status.hpp"

namespace varnelt {

// A fraction as drawn: limited to 0...1; not a number or infinite counts as 0.
double frazione(double valore);
// A fraction as a whole percentage in the user's locale ("100%").
QString percentuale(double valore);

class BarraAvanzamento : public QWidget {
    Q_OBJECT
public:
    BarraAvanzamento(double valore, std::optional<double> secondo, const Colore& colore, double altezza = 6,
                     QWidget* parent = nullptr);
    void setValore(double valore);
    void setSecondo(std::optional<double> secondo);
    double valore() const { return valore_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double valore_;
    std::optional<double> secondo_;
    Colore colore_;
    double altezza_;
};

class AnelloAvanzamento : public QWidget {
    Q_OBJECT
public:
    AnelloAvanzamento(double valore, const Colore& colore, double spessore = 4, QWidget* parent = nullptr);
    void setValore(double valore);
    double valore() const { return valore_; }
    // The drawn arc's length as a fraction of the circle: never less than 0.02.
    double arco() const;
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double valore_;
    Colore colore_;
    double spessore_;
};

namespace kit {
class Simbolo;
}

// A selectable tile: a badge with a symbol (and an optional fill ring), a name, a detail, the
// symbol of a state that needs attention, and a check mark when chosen.
class Tessera : public QAbstractButton {
    Q_OBJECT
public:
    Tessera(std::string_view simbolo, const QString& nome, const std::optional<QString>& dettaglio = std::nullopt,
            std::optional<double> pieno = std::nullopt, std::optional<StatoVT> stato = std::nullopt,
            bool scelta = false, QWidget* parent = nullptr);

    bool scelta() const { return scelta_; }
    void setScelta(bool scelta);
    // Whether the state's symbol shows (not for `sicuro`, nor without a state).
    bool mostraStato() const { return simboloStato_ != nullptr; }
    bool mostraSpunta() const;
    QColor riempimento() const;
    QColor bordo() const;
    double spessoreBordo() const { return scelta_ ? 1.5 : 1.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void aggiorna();
    bool scelta_;
    QWidget* distintivo_;
    kit::Simbolo* simboloStato_ = nullptr;
    kit::Simbolo* spunta_;
};

class NumeroConEtichetta : public QWidget {
    Q_OBJECT
public:
    NumeroConEtichetta(const QString& numero, const QString& etichetta, QWidget* parent = nullptr);
};

// `contenuto` padded by `padding` on a card: radius 12, the control background, a 1-pixel
// separator border inside the edge. The card takes ownership of the content.
QWidget* scheda(QWidget* contenuto, double padding);

}  // namespace varnelt
