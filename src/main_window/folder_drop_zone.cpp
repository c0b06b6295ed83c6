/*
 * Asks for a folder by click, Return or drop, and animates the card while the pointer or a drag is
 * over it. Hovering and dragging feed one highlighted state; when that flips, the animated
 * highlight and bounce values change and their setters refresh the effects and the painting.
 * Clicks and the Return shortcuts meet in choose(), whereas drops go to the drop callback or,
 * without one, open the first folder. The Return shortcuts depend on a property looked up through
 * the parents and on where the focus is, so they are refreshed when either may have changed.
 */
#include "main_window/folder_drop_zone.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <sys/stat.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "ui_kit/desktop.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/kit_text.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {
namespace {

// Shared by the setter and the lookup. A widget that never set it gives back an invalid QVariant,
// which is how "not set here" is told apart from a stored false.
constexpr const char* defaultActionProperty = "folderDropZoneIsDefaultAction";

// A field the user types into: Return there belongs to the field (it ends the typing).
bool isTextEditor(const QWidget* widget) {
    // qobject_cast of a null pointer gives null, so an application without a focus widget counts
    // as not typing.
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

const Animazione& molla() {
    static const Animazione a = Movimento::molla(200, 85);
    return a;
}

const Animazione& rimbalzo() {
    // Linear because setBounce() already bends the value through a sine; easing here as well would
    // skew the rise and fall.
    static const Animazione a{QEasingCurve(QEasingCurve::Linear), 360};
    return a;
}

QColor conOpacita(const Colore& colore, const QWidget& widget, double opacita) {
    return colore.conOpacita(opacita).per(widget);
}

// A folder as stat sees it, through links; a path it cannot read is no folder.
bool isFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The "Open Folder…" capsule; the zone decides its colours.
class Capsula : public QWidget {
public:
    Capsula(const FolderDropZone& zona, QWidget* parent) : QWidget(parent), zona_(zona) {
        setFont(Misure::font(Misure::Stile::corpo, QFont::DemiBold));
        testo_ = kitText(QT_TRANSLATE_NOOP("VarneltKit", "Open Folder…"));
        // Fixed in both directions makes sizeHint() the exact size, so the layout centres the
        // capsule instead of stretching it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Adds 18 pixels at each side and 8 above and below: a text of 100 by 16 gives a capsule of
    // 136 by 32.
    QSize sizeHint() const override {
        const QFontMetrics metriche(font());
        return {metriche.horizontalAdvance(testo_) + 2 * 18, metriche.height() + 2 * 8};
    }
    QString testo() const { return testo_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(rect());
        // Half the height as the radius turns both ends into half circles.
        const double r = area.height() / 2;
        QPainterPath forma;
        forma.addRoundedRect(area, r, r);
        painter.fillPath(forma, zona_.capsuleFill());
        painter.setPen(Tavolozza::carta().per(*this));
        painter.drawText(area, Qt::AlignCenter, testo_);
    }

private:
    // The fill is read from the zone at each paint, so a highlight change needs no more than an
    // update() here. The zone is also the parent widget.
    const FolderDropZone& zona_;
    QString testo_;
};

}  // namespace

// Keeps the order of the drag and any duplicates. Null data, or data without URLs, gives an empty
// list, which callers take as nothing to open.
std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return paths;
}

// Walks upwards and stops at the first widget holding a value, so a false set close to the zone
// beats a true set further out. The walk goes on past a window to its parent, so a zone in a
// dialog can inherit from the widget that owns the dialog.
bool folderDropZoneIsDefaultAction(const QWidget& widget) {
    for (const QWidget* w = &widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(defaultActionProperty);
        if (value.isValid()) return value.toBool();
    }
    return true;
}

// The property is stored first because followDefaultAction() reads it back through the lookup.
// findChildren() leaves out the container itself, hence the separate cast for a container that is
// a zone. A zone with a nearer value of its own keeps following that one.
void setFolderDropZoneIsDefaultAction(QWidget& container, bool isDefaultAction) {
    container.setProperty(defaultActionProperty, isDefaultAction);
    if (auto* zona = qobject_cast<FolderDropZone*>(&container)) zona->followDefaultAction();
    for (FolderDropZone* zona : container.findChildren<FolderDropZone*>()) zona->followDefaultAction();
}

FolderDropZone::FolderDropZone(const QString& prompt, const std::optional<QString>& detail, FileDialogs& dialogs,
                               Drop drop, Open open, QWidget* parent)
    : QAbstractButton(parent), dialogs_(dialogs), prompt_(prompt), drop_(std::move(drop)), open_(std::move(open)) {
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMaximumWidth(maximumWidth);
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(prompt);
    if (detail) setAccessibleDescription(*detail);

    auto* pila = new QVBoxLayout(this);
    pila->setSpacing(14);
    pila->setContentsMargins(24, 24, 24, 24);
    // This stretch and the one at the end share the spare height, which keeps the content in the
    // middle of a tall card.
    pila->addStretch();
    const int lato = kit::latoSimbolo(Misure::fontPunti(46, QFont::Light));
    auto* simbolo = new kit::Simbolo("folder.badge.plus", Tavolozza::grafite(), lato, this);
    simbolo->setObjectName(QStringLiteral("symbol"));
    // The widget takes ownership of its effect; the kept pointer is how setBounce() scales the
    // symbol without touching the layout.
    symbolEffect_ = new kit::EffettoRilievo(simbolo);
    simbolo->setGraphicsEffect(symbolEffect_);
    pila->addWidget(simbolo, 0, Qt::AlignHCenter);
    auto* titolo =
        new kit::Etichetta(prompt, Misure::font(Misure::Stile::titolo1, QFont::DemiBold), Sistema::primario(), this);
    titolo->setObjectName(QStringLiteral("prompt"));
    titolo->setAlignment(Qt::AlignCenter);
    titolo->setWordWrap(true);
    pila->addWidget(titolo);
    // Without a detail no label is made, so the layout has no empty line or extra spacing in its
    // place.
    if (detail) {
        auto* dettaglio = new kit::Etichetta(*detail, Misure::font(Misure::Stile::corpo), Tavolozza::grigio(), this);
        dettaglio->setObjectName(QStringLiteral("detail"));
        dettaglio->setAlignment(Qt::AlignCenter);
        dettaglio->setWordWrap(true);
        pila->addWidget(dettaglio);
    }
    pila->addSpacing(4);
    capsule_ = new Capsula(*this, this);
    capsule_->setObjectName(QStringLiteral("capsule"));
    capsuleEffect_ = new kit::EffettoRilievo(capsule_);
    capsule_->setGraphicsEffect(capsuleEffect_);
    pila->addWidget(capsule_, 0, Qt::AlignHCenter);
    pila->addStretch();

    // Return is the window's, through shortcuts that follow the default-action value.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are different keys to Qt, so each needs a shortcut.
        auto* scorciatoia = new QShortcut(QKeySequence(key), this);
        scorciatoia->setContext(Qt::WindowShortcut);
        connect(scorciatoia, &QShortcut::activated, this, [this] {
            // Asked again at the key press, because answersReturn() also looks at isEnabled(),
            // which followDefaultAction() does not.
            if (answersReturn()) choose();
        });
        returnKeys_.push_back(scorciatoia);
    }
    connect(this, &QAbstractButton::clicked, this, [this] { choose(); });
    // A window shortcut would take Return from every field of the window: the keys stand down
    // while the focus is in one.
    connect(qApp, &QApplication::focusChanged, this, &FolderDropZone::followDefaultAction);
    // These two come last: the first goes through the shortcuts made above, the second uses the
    // capsule and its effect, whose pointers have no value until they are assigned.
    followDefaultAction();
    apply();
}

bool FolderDropZone::answersReturn() const {
    return folderDropZoneIsDefaultAction(*this) && isEnabled() && !isTextEditor(QApplication::focusWidget());
}

void FolderDropZone::followDefaultAction() {
    // A disabled shortcut does not claim its key, so Return reaches the focused field as usual.
    const bool on = folderDropZoneIsDefaultAction(*this) && !isTextEditor(QApplication::focusWidget());
    for (QShortcut* scorciatoia : returnKeys_) scorciatoia->setEnabled(on);
}

void FolderDropZone::choose() {
    // The folder dialog can let events through while it waits; the flag stops another click or
    // Return from opening a second one.
    if (importing_) return;
    importing_ = true;
    const std::optional<std::filesystem::path> scelta =
        dialogs_.chooseFolder(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Open")), prompt_, {});
    // Cleared before the callback runs, so isImporting() covers the dialog alone and not the
    // opening of the folder.
    importing_ = false;
    if (scelta && open_) open_(*scelta);
}

FolderDropZone::Border FolderDropZone::border() const {
    // Clamped so that an animated value past either end cannot push the opacity or width out of
    // range. At rest the border is 1.5 wide at opacity 0.45, fully highlighted 2 wide at 0.9.
    // Dashes cannot fade, so they turn solid at the halfway point.
    const double h = std::clamp(highlight_, 0.0, 1.0);
    Border bordo;
    bordo.colour = conOpacita(Tavolozza::grafite(), *this, 0.45 + 0.45 * h);
    bordo.width = 1.5 + 0.5 * h;
    if (h < 0.5) bordo.dashes = {6, 5};
    return bordo;
}

QColor FolderDropZone::fill() const {
    return conOpacita(Tavolozza::grafite(), *this, 0.07 * std::clamp(highlight_, 0.0, 1.0));
}

QColor FolderDropZone::capsuleFill() const {
    return conOpacita(Tavolozza::grafite(), *this, 0.88 + 0.12 * std::clamp(highlight_, 0.0, 1.0));
}

QColor FolderDropZone::capsuleShadow() const {
    return conOpacita(Tavolozza::grafite(), *this, 0.4 * std::clamp(highlight_, 0.0, 1.0));
}

// Not clamped, unlike the colours: a highlight of 1.1 gives a scale of 1.055. When riduci() is
// true the size stays put and only the colours change.
double FolderDropZone::capsuleScale() const { return Movimento::riduci() ? 1.0 : 1.0 + 0.05 * highlight_; }

void FolderDropZone::setHighlight(double value) {
    highlight_ = value;
    apply();
}

void FolderDropZone::setBounce(double value) {
    // The sine is 0 at both ends and 1 in the middle, so the scale goes from 1 to 1.12 and back to
    // 1. The symbol therefore ends at its resting size with no second animation.
    bounce_ = value;
    // One quick rise and settle of the symbol.
    const double scala = 1 + 0.12 * std::sin(std::numbers::pi * std::clamp(value, 0.0, 1.0));
    symbolEffect_->imposta(scala, 1, Qt::transparent, 0, {});
}

void FolderDropZone::apply() {
    capsuleEffect_->imposta(capsuleScale(), 1, capsuleShadow(), 8, {0, 3});
    // The capsule paints its own fill from the zone's highlight, so it is updated along with the
    // zone, which paints the border and background.
    capsule_->update();
    update();
}

void FolderDropZone::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    // Compares the combined state, not the single flag: when a drag enters a zone already hovered,
    // the highlight stays on and no animation restarts. setTargeted() follows the same rule.
    const bool prima = isHighlighted();
    hovering_ = hovering;
    if (prima != isHighlighted()) highlightChanged();
}

void FolderDropZone::setTargeted(bool targeted) {
    if (targeted_ == targeted) return;
    const bool prima = isHighlighted();
    targeted_ = targeted;
    if (prima != isHighlighted()) highlightChanged();
}

void FolderDropZone::highlightChanged() {
    // The names must match the Q_PROPERTY declarations, since the animation reaches setHighlight()
    // and setBounce() through them.
    animazioneSobria(*this, "highlight", isHighlighted() ? 1.0 : 0.0, molla());
    if (!Movimento::riduci()) {
        // Starts the bounce from the beginning, even if an earlier one is still running. It plays
        // when the highlight goes as well as when it comes.
        setBounce(0);
        animazioneSobria(*this, "bounce", 1.0, rimbalzo());
    }
}

QSize FolderDropZone::sizeHint() const {
    const QSize contenuto = layout() ? layout()->sizeHint() : QSize();
    // The width stays between 480 and 640: content 300 wide asks for 480, content 900 wide for
    // 640. The height follows the content but never drops below 260.
    return {std::min(maximumWidth, std::max(contenuto.width(), 480)), std::max(minimumHeight, contenuto.height())};
}

bool FolderDropZone::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
    // With hover enabled, one crossing can arrive as both Enter and HoverEnter; setHovering()
    // ignores the repeat.
    case QEvent::HoverEnter: setHovering(true); break;
    case QEvent::Leave:
    case QEvent::HoverLeave: setHovering(false); break;
    case QEvent::ParentChange:
    // New ancestors can carry another default-action value, so the shortcuts are worked out again.
    case QEvent::Show: followDefaultAction(); break;
    case QEvent::PaletteChange: apply(); break;
    default: break;
    }
    return QAbstractButton::event(event);
}

void FolderDropZone::dragEnterEvent(QDragEnterEvent* event) {
    // Any local file is enough to light the zone; whether one of them is a folder is asked only at
    // the drop.
    if (localFiles(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setTargeted(true);
}

void FolderDropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    event->accept();
}

void FolderDropZone::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so without this the zone would stay highlighted.
    setTargeted(false);
    const std::vector<std::filesystem::path> files = localFiles(event->mimeData());
    bool taken = false;
    if (!files.empty()) {
        if (drop_) {
            taken = drop_(files);
        } else {
            // Looks for the first folder in drag order: a photo followed by folders A and B opens
            // A alone.
            const auto folder = std::find_if(files.begin(), files.end(), isFolder);
            if (folder != files.end()) {
                if (open_) open_(*folder);
                taken = true;
            }
        }
    }
    if (taken) {
        event->acceptProposedAction();
    } else {
        // IgnoreAction tells the source of the drag that nothing was done with its data.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

void FolderDropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Border bordo = border();
    // The border lies inside the edge.
    const double mezzo = bordo.width / 2;
    // A pen straddles its path. At width 2 the path moves in by 1 and its radius drops from 16 to
    // 15, which keeps the outer curve at 16.
    const QRectF area = QRectF(rect()).adjusted(mezzo, mezzo, -mezzo, -mezzo);
    QPainterPath forma;
    forma.addRoundedRect(area, cornerRadius - mezzo, cornerRadius - mezzo);
    painter.fillPath(forma, fill());
    QPen penna(bordo.colour, bordo.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    penna.setMiterLimit(10);
    if (!bordo.dashes.isEmpty()) {
        // Qt measures dashes in pen widths.
        QList<qreal> trattini;
        // Dividing by the width keeps the dashes at 6 and 5 pixels while the border grows: at
        // width 1.5 the pattern is 4 and 3.33.
        for (const qreal d : bordo.dashes) trattini.push_back(d / bordo.width);
        penna.setDashPattern(trattini);
        penna.setDashOffset(0);
    }
    painter.setPen(penna);
    painter.drawPath(forma);
    // The focus ring runs 4 pixels inside the edge, with the radius cut by the same 4 so that its
    // corners stay parallel to the card's.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), cornerRadius - 4, cornerRadius - 4);
    }
}

}  // namespace varnelt
