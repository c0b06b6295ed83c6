/*
 * Turns a symbol name into an icon or a pixmap in one colour. A binary search in a constant table
 * finds the entry; the desktop theme's icon is used if there is one, otherwise a bundled SVG
 * wrapped in an icon engine that colours it whenever it is drawn. Both the engine and the tinting
 * functions use the drawing as a mask: they paint it on a transparent pixmap, then replace its
 * colour and keep its alpha. A name the table lacks gives a null icon or pixmap, not an error.
 */
#include "ui_kit/icons.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <QGuiApplication>
#include <QIconEngine>
#include <QPalette>
#include <QPainter>
#include <QString>

// A resource in a static library registers only when something calls its initialiser.
static void initIconResources() { Q_INIT_RESOURCE(varnelt_icons); }

namespace varnelt::Icons {
namespace {

// Sorted by symbol; theme names are the freedesktop naming specification's where one fits.
constexpr std::array entries{
    Entry{"archivebox", "package-x-generic", "archive.svg"},
    Entry{"arrow.left.arrow.right", "object-flip-horizontal", "arrows-exchange.svg"},
    Entry{"arrow.right", "go-next", "arrow-right.svg"},
    Entry{"arrow.right.circle", "go-next", "arrow-right-circle.svg"},
    Entry{"arrow.triangle.2.circlepath", "view-refresh", "refresh.svg"},
    Entry{"arrow.uturn.backward.circle", "edit-undo", "arrow-back-up.svg"},
    Entry{"asterisk", "", "asterisk.svg"},
    Entry{"checkmark.circle.fill", "emblem-default", "circle-check-filled.svg"},
    Entry{"checkmark.seal", "", "rosette-discount-check.svg"},
    Entry{"checkmark.seal.fill", "", "rosette-discount-check-filled.svg"},
    Entry{"checkmark.shield", "security-high", "shield-check.svg"},
    Entry{"circle.dashed", "", "circle-dashed.svg"},
    Entry{"clock.arrow.circlepath", "document-open-recent", "history.svg"},
    Entry{"curlybraces", "", "braces.svg"},
    Entry{"doc.badge.gearshape", "document-properties", "file-settings.svg"},
    Entry{"doc.richtext", "x-office-document", "file-text.svg"},
    Entry{"ellipsis.circle", "", "dots-circle-horizontal.svg"},
    Entry{"exclamationmark.octagon", "dialog-error", "alert-octagon.svg"},
    Entry{"exclamationmark.octagon.fill", "dialog-error", "alert-octagon-filled.svg"},
    Entry{"exclamationmark.shield", "security-low", "shield-exclamation.svg"},
    Entry{"exclamationmark.triangle", "dialog-warning", "alert-triangle.svg"},
    Entry{"exclamationmark.triangle.fill", "dialog-warning", "alert-triangle-filled.svg"},
    Entry{"externaldrive", "drive-removable-media", "server.svg"},
    Entry{"externaldrive.badge.xmark", "", "server-off.svg"},
    Entry{"eye", "view-visible", "eye.svg"},
    Entry{"flag", "flag", "flag.svg"},
    Entry{"folder", "folder", "folder.svg"},
    Entry{"folder.badge.plus", "folder-new", "folder-plus.svg"},
    Entry{"info.circle", "dialog-information", "info-circle.svg"},
    Entry{"keyboard", "input-keyboard", "keyboard.svg"},
    Entry{"ladybug.fill", "", "bug-filled.svg"},
    Entry{"line.3.horizontal.decrease.circle", "view-filter", "filter.svg"},
    Entry{"minus.circle.fill", "list-remove", "circle-minus-filled.svg"},
    Entry{"number", "", "hash.svg"},
    Entry{"person.2", "system-users", "users.svg"},
    Entry{"person.crop.circle", "avatar-default", "user-circle.svg"},
    Entry{"plus", "list-add", "plus.svg"},
    Entry{"questionmark.circle", "dialog-question", "help-circle.svg"},
    Entry{"square.stack", "", "stack-2.svg"},
    Entry{"star.fill", "starred", "star-filled.svg"},
    Entry{"stop.circle", "process-stop", "player-stop.svg"},
    Entry{"xmark", "edit-clear", "x.svg"},
    Entry{"xmark.circle.fill", "", "circle-x-filled.svg"},
    Entry{"xmark.octagon.fill", "", "circle-x-filled.svg"},
};

// The binary search in find() relies on this order, so a misplaced entry stops the build. A prefix
// sorts first: "arrow.right" comes before "arrow.right.circle". Equal neighbours would pass the
// check, and find() would then return the first of them.
static_assert(std::is_sorted(entries.begin(), entries.end(),
                             [](const Entry& a, const Entry& b) { return a.symbol < b.symbol; }));

const Entry* find(std::string_view symbol) {
    const auto it = std::lower_bound(entries.begin(), entries.end(), symbol,
                                     [](const Entry& e, std::string_view name) { return e.symbol < name; });
    // The search stops at the first entry not less than the name, which need not match:
    // "eye.slash" would land on "flag". The comparison turns that into null. A pointer that is
    // returned stays valid for the whole run, as the table is static.
    return it != entries.end() && it->symbol == symbol ? &*it : nullptr;
}

// The length is passed because a string_view need not end in a null character.
QString text(std::string_view view) { return QString::fromLatin1(view.data(), static_cast<qsizetype>(view.size())); }

// A bundled symbol is drawn in "currentColor", which the SVG renderer takes for black: it is
// painted in the text colour of the application's palette at the time it is drawn, so that it
// follows every appearance and a switch without anyone rebuilding it.
class TextColourEngine final : public QIconEngine {
public:
    explicit TextColourEngine(QIcon source) : source_(std::move(source)) {}
    // QIcon asks for a clone when a shared icon has to be detached; the copy gets its own engine
    // around the same source.
    QIconEngine* clone() const override { return new TextColourEngine(source_); }
    QString key() const override { return QStringLiteral("varnelt.textColour"); }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return source_.actualSize(size, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Rendering at the device's ratio keeps the symbol sharp: a 16 by 16 rectangle at ratio 2
        // is drawn from a 32 by 32 pixmap.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // Does the work for both paint() and pixmap(). The size is multiplied by the scale to get real
    // pixels, so 16 at 1.5 becomes 24.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        const QSize device = (QSizeF(size) * scale).toSize();
        // Painting needs a pixmap with an area, so an empty size ends here with a null one.
        if (device.isEmpty()) return {};
        QPixmap pixmap(device);
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is changed further and returned.
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The source is drawn in Normal mode whatever was asked for, so that its own disabled
            // or selected rendering cannot alter the mask. The mode only chooses the colour.
            source_.paint(&painter, QRect(QPoint(), device), Qt::AlignCenter, QIcon::Normal, state);
            // SourceIn keeps the new colour only where the pixmap already has alpha, and in
            // proportion to it, so smooth edges stay smooth.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), colourFor(mode));
        }
        // Set last, because the drawing above counts in real pixels; a ratio set earlier would
        // scale it a second time.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

private:
    static QColor colourFor(QIcon::Mode mode) {
        // Read on each drawing and not stored, which is what lets an existing icon follow a
        // palette change.
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
        // Covers the Normal and Active modes.
        default: return palette.color(QPalette::Active, QPalette::WindowText);
        }
    }
    QIcon source_;
};

QIcon bundledIcon(const Entry& entry) {
    // The comma expression registers the resources during the first call only, and before the path
    // below is opened. Without it the SVG might not be found.
    static const bool registered = (initIconResources(), true);
    (void)registered;
    return QIcon(new TextColourEngine(QIcon(QStringLiteral(":/varnelt/icons/") + text(entry.bundled))));
}

}  // namespace

// The span refers to the static table, so callers may keep it.
std::span<const Entry> table() { return entries; }

bool known(std::string_view symbol) { return find(symbol) != nullptr; }

// The theme is consulted on each call, so an icon obtained earlier keeps the choice made then.
// Entries may share a theme name: "arrow.right" and "arrow.right.circle" both give "go-next" and
// look the same when the theme has it.
QIcon icon(std::string_view symbol) {
    const Entry* entry = find(symbol);
    if (!entry) return {};
    if (!entry->themeName.empty()) {
        const QString name = text(entry->themeName);
        if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    }
    return bundledIcon(*entry);
}

QIcon bundled(std::string_view symbol) {
    const Entry* entry = find(symbol);
    return entry ? bundledIcon(*entry) : QIcon();
}

QPixmap tinted(std::string_view symbol, const QColor& colour, int size, qreal devicePixelRatio) {
    // An unknown name passes through as a null icon, which the other overload turns into a null
    // pixmap.
    return tinted(icon(symbol), colour, size, devicePixelRatio);
}

QPixmap tinted(const QIcon& source, const QColor& colour, int size, qreal devicePixelRatio) {
    if (source.isNull() || size <= 0) return {};
    // Zero or a negative ratio means the application's own, or 1 when no application object
    // exists.
    if (devicePixelRatio <= 0) devicePixelRatio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Rounded to whole pixels, so the logical size can differ slightly from the one asked for: 15
    // at 1.5 is 22.5 and becomes 23.
    const int device = qRound(size * devicePixelRatio);
    QPixmap pixmap(device, device);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Only the alpha of this drawing survives the next step, so a theme icon in several
        // colours becomes a flat silhouette.
        source.paint(&painter, QRect(0, 0, device, device));
        // The symbol's shape, filled with the colour (its alpha as well).
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
    }
    // As in the engine, the ratio comes after the painting, which uses real pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace varnelt::Icons
