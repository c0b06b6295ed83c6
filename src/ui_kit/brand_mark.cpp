/*
 * Builds a fixed-size widget whose geometry all comes from one measuring function. The size hint
 * and the painting each call it afresh and nothing is cached, so they agree as long as both keep
 * using the same three font methods. The identity and the beta flag are stored by the constructor
 * and decide which words are measured, drawn and announced to accessibility tools.
 */
#include "ui_kit/brand_mark.hpp"

#include <QAccessible>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include "ui_kit/kit_parts.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

namespace {

const QString parolaFamiglia = QStringLiteral("varnelt");
const QString parolaBeta = QStringLiteral("BETA");

}  // namespace

struct BrandMark::Layout {
    QRectF famiglia;
    QRectF chip;
    QRectF beta;
    QSizeF totale;
};

BrandMark::BrandMark(const AppIdentity& identity, bool isBeta, QWidget* parent)
    : QWidget(parent), identity_(identity), isBeta_(isBeta) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QString nome = QString::fromStdString(identity_.name);
    setAccessibleName(isBeta_ ? nome + QStringLiteral(" Beta") : nome);
    kit::unElemento(*this, QAccessible::StaticText);
}

QFont BrandMark::familyFont() const {
    QFont font = Misure::fontPunti(16, QFont::Black);
    font.setStretch(QFont::Expanded);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    return font;
}

QFont BrandMark::wordFont() const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9.5);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont BrandMark::betaFont() const {
    QFont font = Misure::fontPunti(9, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

// Places the parts from left to right, each centred on the height of the tallest one shown. With a
// family word 60 wide and an application word 40 wide, the chip runs from 66 to 116 and a beta
// capsule starts at 124.
BrandMark::Layout BrandMark::layout() const {
    const QFontMetricsF famiglia(familyFont());
    const QFontMetricsF parola(wordFont());
    const QFontMetricsF beta(betaFont());
    const QString word = QString::fromStdString(identity_.wordmark);
    Layout l;
    const QSizeF famigliaSize(famiglia.horizontalAdvance(parolaFamiglia), famiglia.height());
    // The extra width and height are padding: the text is drawn centred, which leaves 5 on each
    // side and 1.5 above and below.
    const QSizeF chipSize(parola.horizontalAdvance(word) + 10, parola.height() + 3);
    const QSizeF betaSize(beta.horizontalAdvance(parolaBeta) + 12, beta.height() + 4);
    double alto = std::max(famigliaSize.height(), chipSize.height());
    if (isBeta_) alto = std::max(alto, betaSize.height());
    const auto centrato = [alto](double x, QSizeF size) {
        return QRectF(QPointF(x, (alto - size.height()) / 2), size);
    };
    l.famiglia = centrato(0, famigliaSize);
    l.chip = centrato(l.famiglia.right() + 6, chipSize);
    double destra = l.chip.right();
    // Outside beta builds this rectangle stays empty and adds neither width nor height.
    if (isBeta_) {
        l.beta = centrato(destra + 8, betaSize);
        destra = l.beta.right();
    }
    l.totale = QSizeF(destra, alto);
    return l;
}

// toSize() rounds to the nearest integer, so a width of 116.4 would become 116 and clip the mark;
// the added pixel makes it 117.
QSize BrandMark::sizeHint() const { return layout().totale.toSize() + QSize(1, 1); }

void BrandMark::paintEvent(QPaintEvent*) {
    const Layout l = layout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(familyFont());
    painter.setPen(Tavolozza::testo().per(*this));
    painter.drawText(l.famiglia, Qt::AlignCenter, parolaFamiglia);

    QPainterPath chip;
    chip.addRoundedRect(l.chip, 4, 4);
    painter.fillPath(chip, Sistema::primario().conOpacita(0.07).per(*this));
    painter.setFont(wordFont());
    painter.setPen(Tavolozza::grigio().per(*this));
    painter.drawText(l.chip, Qt::AlignCenter, QString::fromStdString(identity_.wordmark));

    if (isBeta_) {
        const double raggio = l.beta.height() / 2;
        QPainterPath capsula;
        capsula.addRoundedRect(l.beta, raggio, raggio);
        painter.fillPath(capsula, Tavolozza::arancio().conOpacita(0.2).per(*this));
        painter.setPen(QPen(Tavolozza::arancio().conOpacita(0.6).per(*this), 1));
        // A pen 1 wide is centred on its path, so insetting by half a pixel keeps the outline
        // inside the filled capsule.
        painter.drawRoundedRect(l.beta.adjusted(0.5, 0.5, -0.5, -0.5), raggio - 0.5, raggio - 0.5);
        painter.setFont(betaFont());
        painter.setPen(Tavolozza::ambra().per(*this));
        painter.drawText(l.beta, Qt::AlignCenter, parolaBeta);
    }
}

}  // namespace varnelt
