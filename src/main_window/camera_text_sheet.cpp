#include "main_window/camera_text_sheet.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "credit/credit_template_io.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

namespace {

// The sheet has a fixed width, so a long text has to wrap and grow downwards.
QLabel* greyText(const QString& text, Misure::Stile style, QWidget* parent) {
    auto* label = new kit::Etichetta(text, Misure::font(style), Tavolozza::grigio(), parent);
    label->setWordWrap(true);
    return label;
}

// Fills in the whole template for `now` and then takes the one field asked for, so codes in the
// template are resolved before the text is cut to `limit`.
QString camera(const CreditResolved& resolved, Instant now, IPTCField field, std::size_t limit) {
    const IPTCFields sample = CreditTemplateIO::sampleFields(resolved, now);
    return QString::fromStdString(CreditTemplateIO::cameraText(sample.value(field), limit));
}

}  // namespace

// The button copies `text_`, not what the label shows, so the dash that stands for an empty text
// can never reach the clipboard. The clipboard is held by reference and must outlive this widget.
CameraLine::CameraLine(const QString& title, const QString& text, Clipboard& clipboard, QWidget* parent)
    : QWidget(parent), text_(text) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* heading = greyText(title, Misure::Stile::didascalia, this);
    heading->setObjectName(QStringLiteral("CameraLine.title"));
    stack->addWidget(heading);
    auto* row = new QHBoxLayout;
    shown_ = new QLabel(text.isEmpty() ? QStringLiteral("—") : text, this);
    shown_->setObjectName(QStringLiteral("CameraLine.text"));
    // Left to itself a QLabel guesses the format, and a text containing tags would be rendered as
    // markup instead of shown as it will be copied.
    shown_->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF());
    shown_->setFont(mono);
    shown_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copy_ = new QPushButton(tr("Copy"), this);
    copy_->setObjectName(QStringLiteral("CameraLine.copy"));
    // Push buttons in a dialog are auto-default, so a focused Copy would take over the Return key.
    // With this off, Return stays with Done.
    copy_->setAutoDefault(false);
    copy_->setEnabled(!text.isEmpty());
    connect(copy_, &QPushButton::clicked, this, [this, &clipboard] { clipboard.setText(text_); });
    row->addWidget(shown_);
    row->addStretch(1);
    row->addWidget(copy_);
    stack->addLayout(row);
}

CameraTextSheet::CameraTextSheet(const CreditResolved& resolved, Clipboard& clipboard, std::function<void()> done,
                                 QWidget* parent, Instant now)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CameraTextSheet"));
    setWindowTitle(tr("Copyright for the camera"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto* headline = new QLabel(tr("Copyright for the camera"), this);
    headline->setObjectName(QStringLiteral("CameraTextSheet.headline"));
    headline->setFont(Misure::font(Misure::Stile::intestazione, QFont::DemiBold));
    stack->addWidget(headline);
    stack->addWidget(greyText(tr("Write these in the camera's copyright settings (Sony, Canon, Nikon and Fujifilm all "
                                 "have them). Every photo then has author and copyright from the start, and Rivodi "
                                 "sees them."),
                              Misure::Stile::richiamo, this));
    // Both texts are made from the same `now`, so a year in one can't differ from the year in the
    // other when the sheet opens around midnight on New Year's Eve.
    artist_ = new CameraLine(tr("Photographer (Artist)"), artistText(resolved, now), clipboard, this);
    artist_->setObjectName(QStringLiteral("CameraTextSheet.artist"));
    copyright_ = new CameraLine(tr("Copyright"), copyrightText(resolved, now), clipboard, this);
    copyright_->setObjectName(QStringLiteral("CameraTextSheet.copyright"));
    stack->addWidget(artist_);
    stack->addWidget(copyright_);
    stack->addWidget(
        greyText(tr("Without accents or ©: cameras don't have them. Remember to change the year in January."),
                 Misure::Stile::didascalia, this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(tr("Done"), this);
    close->setObjectName(QStringLiteral("CameraTextSheet.done"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    stack->addLayout(buttons);
    // QDialog emits `finished` after accept and after reject alike, so one connection covers Done,
    // Escape and the rejection made by `follow`. An empty function is not connected, because
    // calling it would throw.
    if (done) connect(this, &QDialog::finished, this, [done = std::move(done)] { done(); });
}

QString CameraTextSheet::artistText(const CreditResolved& resolved, Instant now) {
    return camera(resolved, now, IPTCField::creator, CreditTemplateIO::cameraLimits.photographer);
}

QString CameraTextSheet::copyrightText(const CreditResolved& resolved, Instant now) {
    return camera(resolved, now, IPTCField::copyright, CreditTemplateIO::cameraLimits.copyright);
}

// Reacts only to changes of the flag: a flag already on when this is called opens nothing until it
// changes. `window` is the context of the connection and of the timer, so both end with it;
// `state`, `model` and a given clipboard are captured by reference and must live as long.
void CameraTextSheet::follow(workspace::WindowState& state, workspace::CreditModel& model, QWidget& window,
                             Clipboard* clipboard) {
    // Static because the connection below keeps a reference to it long after this call has
    // returned.
    static SystemClipboard system;
    Clipboard& board = clipboard ? *clipboard : system;
    // The outer lambda and the one in the timer are separate copies that must see the same sheet,
    // hence the shared pointer. The QPointer inside becomes null when the sheet deletes itself,
    // which lets the next request build a new one.
    auto sheet = std::make_shared<QPointer<CameraTextSheet>>();
    QObject::connect(&state, &workspace::WindowState::showsCameraTextChanged, &window,
                     [&state, &model, &window, &board, sheet] {
                         if (!state.showsCameraText()) {
                             if (*sheet) (*sheet)->reject();
                             return;
                         }
                         if (*sheet) return;
                         // Built after the flag's observers ran; it reads the template at that moment.
                         QTimer::singleShot(0, &window, [&state, &model, &window, &board, sheet] {
                             // Asked again because a turn has passed: the flag may be off by now,
                             // or on, off and on again within one turn may have queued two timers,
                             // of which the second must find the first one's sheet.
                             if (!state.showsCameraText() || *sheet) return;
                             *sheet = new CameraTextSheet(
                                 model.exportResolved(), board, [&state] { state.setShowsCameraText(false); }, &window);
                             (*sheet)->setAttribute(Qt::WA_DeleteOnClose);
                             (*sheet)->open();
                         });
                     });
}

}  // namespace varnelt
