/*
 * Builds the user guide: a list of topics beside the page of the chosen one. A click in the list
 * and the link at the foot of a page both end in GuideView::setTopic, which moves the highlight
 * and has showPage replace the page. A GuidePage is built once from its topic, block by block
 * through addBlock, and is never refilled. Texts are resolved through the translation tables while
 * the widgets are made, and links in them reach the UrlOpener only after a check. The opener and
 * the user defaults are held by reference and must outlive the view.
 */
#include "guide/guide.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "ui_kit/buttons.hpp"
#include "guide/guide_markdown.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/kit_text.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/shortcuts.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {
namespace {

// The two link flags are what let a label report a clicked or keyed link; plainLabel leaves them
// out because its text holds none.
constexpr Qt::TextInteractionFlags selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                                Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;

// The number goes through a translated pattern, so a translation can use %L1 to get the digits of
// the locale.
QString numberText(int n) { return QCoreApplication::translate("Guide", "%1").arg(n); }

// For texts that are not Markdown: plain format shows characters such as < and & as they are. The
// text wraps unless the caller turns that off, as the shortcut keys do.
QLabel* plainLabel(const QString& text, QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QFrame* divider(QWidget* parent, const QString& name) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // The colour comes from a palette role, so it changes with the palette instead of being fixed
    // here.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A number on a filled circle: the step badge and the legend marker. Screen readers skip it.
class Badge final : public QLabel {
public:
    // The colours are kept unresolved and turned into real ones at each paint, so a badge needs no
    // handling of appearance changes. The text and font set here are what paintEvent draws.
    Badge(int number, const Colore& fill, const Colore& ink, QFont::Weight weight, const QString& name, QWidget* parent)
        : QLabel(parent), fill_(fill), ink_(ink) {
        setObjectName(name);
        setTextFormat(Qt::PlainText);
        setText(numberText(number));
        setFont(Misure::font(Misure::Stile::richiamo, weight));
        setAlignment(Qt::AlignCenter);
        setFixedSize(24, 24);
        setAccessibleName(QString());
        // Clicks pass through to the widget underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Draws everything itself and does not call QLabel's version, which would draw the number a
    // second time.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_.per(*this));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(ink_.per(*this));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Colore fill_;
    Colore ink_;
};

// The tinted box of a note.
class NoteBox final : public QWidget {
public:
    explicit NoteBox(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("GuidePage.note")); }

protected:
    // The box paints only its background; the note's label is a child widget and appears on top of
    // it. The colour is resolved here, at each paint, as in Badge.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Tavolozza::gesso().conOpacita(0.6).per(*this));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// A row with a fixed part and a text aligned on the text's first line.
// The topic's symbol in graphite, painted again when the appearance changes.
class HeadingSymbol final : public QLabel {
public:
    // The symbol's name and side are kept because the pixmap has to be made again later, not only
    // here.
    HeadingSymbol(QString symbol, int side, QWidget* parent) : QLabel(parent), symbol_(std::move(symbol)), side_(side) {
        setObjectName(QStringLiteral("GuidePage.symbol"));
        setTextFormat(Qt::PlainText);
        paintSymbol();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A tinted pixmap has its colour baked in, so unlike the painted badges it must be rebuilt
        // when the palette changes.
        if (event->type() == QEvent::PaletteChange) paintSymbol();
    }

private:
    void paintSymbol() {
        // The side is in logical pixels, and the device pixel ratio is passed along so that the
        // symbol can be made for the screen's density.
        setPixmap(Icons::tinted(symbol_.toStdString(), Tavolozza::grafite().per(*this), side_, devicePixelRatioF()));
    }
    QString symbol_;
    int side_;
};

// Puts a badge, marker or bullet beside its text. The mark keeps its width and the text takes the
// rest, both starting at the top. The layout has no parent yet: the caller must add it to another
// layout or set it on a widget.
QHBoxLayout* markedRow(QWidget* mark, QWidget* text, int spacing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->addWidget(mark, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    return row;
}

QIcon topicIcon(const QString& symbol) {
    // The string_view only points at these bytes, so they are kept in a named array for the length
    // of the call.
    const QByteArray name = symbol.toUtf8();
    return Icons::icon(std::string_view(name.constData(), std::size_t(name.size())));
}

// A picture that fills the width it is given and keeps its proportions.
class FittedPicture final : public QLabel {
public:
    // The pixmap is kept here and not handed to QLabel, whose own drawing would not scale it to
    // the width while keeping its proportions.
    FittedPicture(QPixmap pixmap, QWidget* parent) : QLabel(parent), pixmap_(std::move(pixmap)) {
        setTextFormat(Qt::PlainText);
        // An explicit minimum lets a layout shrink the picture far below its natural size.
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Tells layouts to ask heightForWidth, which the size policy set above does not do by itself.
    bool hasHeightForWidth() const override { return !pixmap_.isNull(); }
    int heightForWidth(int width) const override {
        // Multiplies before dividing, since the integer ratio alone would be 0 for a wide picture.
        // For a pixmap of 1600 by 1000 a width of 800 gives 800 * 1000 / 1600 = 500.
        return pixmap_.isNull() || pixmap_.width() == 0 ? 0 : width * pixmap_.height() / pixmap_.width();
    }
    QSize sizeHint() const override {
        // A pixmap 1600 pixels wide with a ratio of 2 asks for 800 logical pixels, not 1600.
        return pixmap_.isNull() ? QSize(0, 0) : pixmap_.deviceIndependentSize().toSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (pixmap_.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The height is worked out from the width and not taken from the widget, so the
        // proportions hold even if the layout grants another height.
        painter.drawPixmap(QRect(0, 0, width(), heightForWidth(width())), pixmap_);
    }

private:
    QPixmap pixmap_;
};

}  // namespace

// Looks the key up in the language in force at the time of the call. Each pass fills the lowest
// numbered place left: "%1 and %2" with A and B becomes "A and %2", then "A and B".
QString GuideText::resolved() const {
    QString text = QCoreApplication::translate(table, key.toUtf8().constData());
    for (const QString& arg : args) text = text.arg(arg);
    return text;
}

// With topics a, b and c, the one after a is b; after c, or after an id that is not in the book,
// there is none. The pointer refers into the book's own list.
const GuideTopic* GuideBook::next(const QString& after) const {
    for (std::size_t i = 0; i < topics.size(); ++i)
        if (topics[i].id == after) return i + 1 < topics.size() ? &topics[i + 1] : nullptr;
    return nullptr;
}

// Returns the first topic with the id, or null. The pointer is good only while the list of topics
// stays unchanged.
const GuideTopic* GuideBook::topic(const QString& id) const {
    for (const GuideTopic& topic : topics)
        if (topic.id == id) return &topic;
    return nullptr;
}

// The one place where guide Markdown becomes a label, used for texts, notes, steps, lists,
// legends, questions and answers. The opener is captured by reference and must outlive the label.
QLabel* guideMarkdownLabel(const QString& text, UrlOpener& opener, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(guide::markdownToHtml(text));
    label->setWordWrap(true);
    label->setTextInteractionFlags(selectable);
    // If the label opened links itself, it would not emit linkActivated and the check below would
    // be bypassed.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [&opener](const QString& link) {
        // Strict parsing makes a malformed link an invalid URL instead of repairing it, so
        // isOpenableLink judges what was really written.
        const QUrl url(link, QUrl::StrictMode);
        if (guide::isOpenableLink(url)) opener.open(url);
    });
    return label;
}

// The topic and the next topic are only read during construction. The accent and the application
// name are stored first, because the blocks added below use them.
GuidePage::GuidePage(GuideText appName, QColor accent, const GuideTopic& topic, const GuideTopic* next,
                     std::function<void(const QString&)> go, UrlOpener& opener, QWidget* parent)
    : QScrollArea(parent), appName_(std::move(appName)), accent_(std::move(accent)), opener_(opener) {
    setObjectName(QStringLiteral("GuidePage"));
    setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so texts wrap to it; that is why no
    // horizontal bar is needed.
    setWidgetResizable(true);
    // A bar that is always there keeps the same text width on short and long pages.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* holder = new QWidget;
    auto* outer = new QHBoxLayout(holder);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(0);
    content_ = new QWidget(holder);
    content_->setObjectName(QStringLiteral("GuidePage.content"));
    // Beyond this width the spare room goes to the stretch on the right, and the content stays at
    // the left.
    content_->setMaximumWidth(topic.isWide ? wideWidth : narrowWidth);
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addWidget(content_, 1, Qt::AlignTop);
    outer->addStretch(0);

    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // Heading: the symbol in graphite, the title, both in the title font at semibold.
    const QFont titleFont = Misure::font(Misure::Stile::titolo1, QFont::DemiBold);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    // The side equals the height of the title font, so the symbol stands as tall as one line of
    // the title.
    auto* symbol = new HeadingSymbol(topic.symbol, QFontMetrics(titleFont).height(), content_);
    auto* title = plainLabel(topic.title.resolved(), content_, titleFont);
    title->setObjectName(QStringLiteral("GuidePage.title"));
    heading->addWidget(symbol, 0, Qt::AlignVCenter);
    heading->addWidget(title, 1);
    layout->addLayout(heading);

    for (const GuideBlock& block : topic.blocks) addBlock(*layout, block);

    // The last topic has no next one, and its page ends without divider and link.
    if (next) {
        auto* line = divider(content_, QStringLiteral("GuidePage.nextDivider"));
        layout->addSpacing(8);
        layout->addWidget(line);
        auto* link = new GraphiteLinkButton(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Next: ")) + next->title.resolved(),
                                            content_);
        link->setObjectName(QStringLiteral("GuidePage.next"));
        link->setIcon(Icons::icon("arrow.right"));
        // The id is copied so that the handler does not depend on the pointer into the book after
        // construction.
        const QString id = next->id;
        connect(link, &QAbstractButton::clicked, this, [go = std::move(go), id] {
            if (go) go(id);
        });
        layout->addWidget(link, 0, Qt::AlignLeft);
    }
    layout->addStretch(1);
    // Done last, once the holder has its layout, as QScrollArea requires. The scroll area takes
    // ownership of the holder, which was made without a parent.
    setWidget(holder);
}

// Picks the method for a block by its type at compile time. A new kind of block needs its own
// branch here: without one it would still compile, but show nothing.
void GuidePage::addBlock(QVBoxLayout& layout, const GuideBlock& block) {
    std::visit(
        [&](const auto& b) {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, guide::Text>) addText(layout, b);
            else if constexpr (std::is_same_v<B, guide::Heading>) addHeading(layout, b);
            else if constexpr (std::is_same_v<B, guide::Note>) addNote(layout, b);
            else if constexpr (std::is_same_v<B, guide::Steps>) addSteps(layout, b);
            else if constexpr (std::is_same_v<B, guide::List>) addList(layout, b);
            else if constexpr (std::is_same_v<B, guide::Window>) addWindowPicture(layout, b);
            else if constexpr (std::is_same_v<B, guide::Shortcuts>) addShortcutTable(layout, b);
            else if constexpr (std::is_same_v<B, guide::Question>) addQuestion(layout, b);
            else if constexpr (std::is_same_v<B, guide::Custom>) addCustom(layout, b);
        },
        block);
}

// The label belongs to content_, as do the other widgets of a page directly or through a
// container, so they are deleted with the page.
void GuidePage::addText(QVBoxLayout& layout, const guide::Text& block) {
    auto* label = guideMarkdownLabel(block.text.resolved(), opener_, content_);
    label->setObjectName(QStringLiteral("GuidePage.text"));
    layout.addWidget(label);
}

void GuidePage::addHeading(QVBoxLayout& layout, const guide::Heading& block) {
    auto* label = plainLabel(block.text.resolved(), content_, Misure::font(Misure::Stile::titolo3, QFont::DemiBold));
    label->setObjectName(QStringLiteral("GuidePage.heading"));
    // Together with the layout's spacing of 18 this puts 24 pixels above a heading, tying it to
    // the text below.
    label->setContentsMargins(0, 6, 0, 0);
    layout.addWidget(label);
}

// A text in a tinted box.
void GuidePage::addNote(QVBoxLayout& layout, const guide::Note& block) {
    // The label is made a child of the box, not of content_, so that the tint lies behind it and
    // the margins of 14 surround it.
    auto* box = new NoteBox(content_);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(14, 14, 14, 14);
    auto* label = guideMarkdownLabel(block.text.resolved(), opener_, box);
    label->setObjectName(QStringLiteral("GuidePage.noteText"));
    inner->addWidget(label);
    layout.addWidget(box);
}

// Numbered steps, each with its badge.
void GuidePage::addSteps(QVBoxLayout& layout, const guide::Steps& block) {
    // A layout of its own keeps the steps 12 apart, closer than the 18 between blocks.
    auto* steps = new QVBoxLayout;
    steps->setSpacing(12);
    for (std::size_t i = 0; i < block.items.size(); ++i) {
        // Numbers come from the position, so the first step shows 1 and reordering the items
        // renumbers them.
        auto* badge = new Badge(int(i) + 1, Tavolozza::gesso(), Tavolozza::inchiostro(), QFont::DemiBold,
                                QStringLiteral("GuidePage.badge"), content_);
        auto* label = guideMarkdownLabel(block.items[i].resolved(), opener_, content_);
        label->setObjectName(QStringLiteral("GuidePage.step"));
        steps->addLayout(markedRow(badge, label, 12));
    }
    layout.addLayout(steps);
}

// A bulleted list.
void GuidePage::addList(QVBoxLayout& layout, const guide::List& block) {
    auto* list = new QVBoxLayout;
    list->setSpacing(8);
    for (const GuideText& item : block.items) {
        // Takes the content's font so that the bullet matches the size of the text beside it.
        auto* bullet = new kit::Etichetta(QStringLiteral("•"), content_->font(), Tavolozza::grafite(), content_);
        bullet->setObjectName(QStringLiteral("GuidePage.bullet"));
        auto* label = guideMarkdownLabel(item.resolved(), opener_, content_);
        label->setObjectName(QStringLiteral("GuidePage.item"));
        list->addLayout(markedRow(bullet, label, 8));
    }
    layout.addLayout(list);
}

// A picture of the window with its numbered legend in two columns.
void GuidePage::addWindowPicture(QVBoxLayout& layout, const guide::Window& block) {
    // An image that cannot be loaded gives a null pixmap: the picture then takes no height and
    // paints nothing, while the legend still appears.
    auto* picture = new FittedPicture(QPixmap(block.image), content_);
    picture->setObjectName(QStringLiteral("GuidePage.picture"));
    // The picture has no text of its own, so a screen reader depends on this name.
    picture->setAccessibleName(
        kitText(QT_TRANSLATE_NOOP("VarneltKit", "The %1 window with its parts numbered")).arg(appName_.resolved()));
    layout.addWidget(picture);
    auto* legendBox = new QWidget(content_);
    legendBox->setObjectName(QStringLiteral("GuidePage.legend"));
    auto* grid = new QGridLayout(legendBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(12);
    // Equal stretch and equal minimum widths give both legend columns the same share of the width.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    for (std::size_t i = 0; i < block.legend.size(); ++i) {
        auto* cell = new QWidget(legendBox);
        cell->setObjectName(QStringLiteral("GuidePage.legendCell"));
        // The marker's number is the entry's position plus one, so the legend must be in the order
        // of the numbers in the picture. Both halves of each colour pair are the same, which keeps
        // the markers alike in every appearance.
        auto* marker = new Badge(int(i) + 1, Colore::coppia(accent_, accent_), Colore::coppia(Qt::white, Qt::white),
                                 QFont::Bold, QStringLiteral("GuidePage.marker"), cell);
        auto* label = guideMarkdownLabel(block.legend[i].resolved(), opener_, cell);
        auto* row = markedRow(marker, label, 10);
        row->setContentsMargins(0, 0, 0, 0);
        cell->setLayout(row);
        // Entries run across, then down: the fifth, with index 4, lands in row 2, column 0.
        grid->addWidget(cell, int(i / 2), int(i % 2), Qt::AlignTop | Qt::AlignLeft);
    }
    layout.addWidget(legendBox);
}

// Two columns, the keys and what they do, with a hairline between rows.
void GuidePage::addShortcutTable(QVBoxLayout& layout, const guide::Shortcuts& block) {
    const QFont body = Misure::font(Misure::Stile::corpo);
    auto* table = new QWidget(content_);
    table->setObjectName(QStringLiteral("GuidePage.shortcuts"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    QFont keysFont = Tavolozza::monospaziato();
    keysFont.setWeight(QFont::DemiBold);
    int row = 0;
    for (std::size_t i = 0; i < block.rows.size(); ++i) {
        // Dividers take grid rows of their own across both columns. Three shortcuts fill rows 0 to
        // 4, with the texts in 0, 2 and 4 and the dividers in 1 and 3.
        if (i > 0) grid->addWidget(divider(table, QStringLiteral("GuidePage.shortcutDivider")), row++, 0, 1, 2);
        // The keys are plain strings translated in the "Guide" context, whereas the command is a
        // GuideText with its own table.
        const QString keys = QCoreApplication::translate("Guide", block.rows[i].keys.toUtf8().constData());
        auto* keysLabel = plainLabel(keys, table, keysFont);
        keysLabel->setObjectName(QStringLiteral("GuidePage.keys"));
        // Undoes the wrapping set by plainLabel, so a key combination stays on one line.
        keysLabel->setWordWrap(false);
        auto* command = plainLabel(block.rows[i].command.resolved(), table, body);
        command->setObjectName(QStringLiteral("GuidePage.command"));
        grid->addWidget(keysLabel, row, 0, Qt::AlignRight | Qt::AlignTop);
        // Filling its cell, so that the grid gives a wrapped text the height of all its lines.
        command->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(command, row++, 1);
    }
    // Extra width goes to the commands; the keys column stays as wide as its longest entry needs.
    grid->setColumnStretch(1, 1);
    layout.addWidget(table);
}

void GuidePage::addQuestion(QVBoxLayout& layout, const guide::Question& block) {
    auto* box = new QVBoxLayout;
    // The small spacing holds an answer to its question, against 18 between one block and the
    // next.
    box->setSpacing(4);
    box->setContentsMargins(0, 4, 0, 0);
    auto* question = guideMarkdownLabel(block.question.resolved(), opener_, content_);
    question->setObjectName(QStringLiteral("GuidePage.question"));
    // The font is set on the label and serves as the base font of its rich text, so Markdown in
    // the question still works.
    question->setFont(Misure::font(Misure::Stile::intestazione, QFont::DemiBold));
    auto* answer = guideMarkdownLabel(block.answer.resolved(), opener_, content_);
    answer->setObjectName(QStringLiteral("GuidePage.answer"));
    box->addWidget(question);
    box->addWidget(answer);
    layout.addLayout(box);
}

void GuidePage::addCustom(QVBoxLayout& layout, const guide::Custom& block) {
    // A block with no maker, or one whose maker returns null, adds nothing to the page.
    if (!block.make) return;
    if (QWidget* made = block.make()) {
        // The page takes ownership and deletes the widget along with itself. The maker runs again
        // each time the topic is opened, so it must return a new widget and not one it has kept.
        made->setParent(content_);
        layout.addWidget(made);
    }
}

// Sets up the list, the footer and the detail side, then chooses the first topic. The book is
// moved into the view because pages and lookups point into it for as long as the view lives.
GuideView::GuideView(GuideBook book, UserDefaults& defaults, UrlOpener& opener, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), book_(std::move(book)), defaults_(defaults), opener_(opener) {
    setObjectName(QStringLiteral("GuideView"));
    setMinimumSize(820, 560);
    // Keeps either side from being dragged down to nothing.
    setChildrenCollapsible(false);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("GuideView.sidebar"));
    sidebar->setMinimumWidth(250);
    sidebar->setMaximumWidth(340);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);

    list_ = new QListWidget(sidebar);
    list_->setObjectName(QStringLiteral("GuideView.topics"));
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setFrameShape(QFrame::NoFrame);
    for (const GuideTopic& topic : book_.topics) {
        auto* item = new QListWidgetItem(topicIcon(topic.symbol), topic.title.resolved(), list_);
        // The id travels with the item, so setTopic and the list find each other by id and not by
        // row or title.
        item->setData(Qt::UserRole, topic.id);
    }
    side->addWidget(list_, 1);
    side->addWidget(divider(sidebar, QStringLiteral("GuideView.divider")));

    auto* footer = new QWidget(sidebar);
    footer->setObjectName(QStringLiteral("GuideView.footer"));
    auto* foot = new QVBoxLayout(footer);
    foot->setContentsMargins(12, 12, 12, 12);
    foot->setSpacing(8);
    const QFont callout = Misure::font(Misure::Stile::richiamo);
    // Without a PDF address the footer holds only the check box.
    if (book_.pdf) {
        auto* pdf = new GraphiteLinkButton(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Guide as PDF")), footer);
        pdf->setObjectName(QStringLiteral("GuideView.pdf"));
        pdf->setIcon(Icons::icon("doc.richtext"));
        pdf->setFont(callout);
        pdf->setToolTip(kitText(QT_TRANSLATE_NOOP("VarneltKit", "The same guide, to read or print, on")) + u' ' +
                        book_.pdf->host());
        const QUrl url = *book_.pdf;
        connect(pdf, &QAbstractButton::clicked, this, [this, url] { opener_.open(url); });
        foot->addWidget(pdf, 0, Qt::AlignLeft);
    }
    showAtLaunch_ = new QCheckBox(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Show at launch")), footer);
    showAtLaunch_->setObjectName(QStringLiteral("GuideView.showAtLaunch"));
    showAtLaunch_->setFont(callout);
    const QString name = book_.appName.resolved();
    showAtLaunch_->setToolTip(
        kitText(QT_TRANSLATE_NOOP("VarneltKit",
                                  "Opens this guide every time %1 starts. It's always in Help › %1 Guide (%2)."))
            .arg(name, shortcuts::text(shortcuts::Command::guide)));
    // With nothing stored the box starts checked. It is set before the connection is made, so
    // opening the guide does not write a preference nobody chose.
    showAtLaunch_->setChecked(defaults_.boolValue(book_.launchKey).value_or(true));
    connect(showAtLaunch_, &QCheckBox::toggled, this, [this](bool on) {
        defaults_.setValue(book_.launchKey, on);
        // Pushes the choice out at once instead of leaving it for later.
        defaults_.sync();
    });
    foot->addWidget(showAtLaunch_, 0, Qt::AlignLeft);
    side->addWidget(footer);

    detail_ = new QWidget(this);
    detail_->setObjectName(QStringLiteral("GuideView.detail"));
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);

    addWidget(sidebar);
    addWidget(detail_);
    setStretchFactor(0, 0);
    // Extra window width goes to the page, while the sidebar keeps its size within 250 to 340.
    setStretchFactor(1, 1);
    // The two widths add up to the minimum width of 820.
    setSizes({290, 530});

    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The item is null when the list loses its current entry, and the page then stays as it
        // is.
        if (item) setTopic(item->data(Qt::UserRole).toString());
    });
    // A book without topics asks for none, which leaves the detail side empty.
    setTopic(book_.topics.empty() ? std::nullopt : std::optional<QString>(book_.topics.front().id));
}

// Choosing the shown topic again does nothing, so its scroll position is kept. If the id is the
// same but no page exists, because the book does not know it, the attempt is made again.
void GuideView::setTopic(std::optional<QString> id) {
    if (topic_ == id && (page_ || !id)) return;
    topic_ = std::move(id);
    // The list's highlight follows the topic, whoever chose it.
    const QSignalBlocker blocker(list_);
    // Cleared first, so that no topic, or one missing from the list, leaves nothing highlighted.
    list_->setCurrentItem(nullptr);
    for (int i = 0; topic_ && i < list_->count(); ++i) {
        if (list_->item(i)->data(Qt::UserRole).toString() == *topic_) {
            list_->setCurrentRow(i);
            break;
        }
    }
    showPage();
}

void GuideView::showPage() {
    // A new topic gets a fresh page: nothing of the old one (scroll, selection) carries over.
    if (page_) {
        // The old page lives on until the event loop runs, so it is hidden now to keep it from
        // showing beside the new one.
        page_->hide();
        // The call may come from the old page's own link, whose click handler is still running;
        // deleting the page at once would destroy that link under it.
        page_->deleteLater();
        page_ = nullptr;
    }
    const GuideTopic* shown = topic_ ? book_.topic(*topic_) : nullptr;
    // No topic, or an id that is not in the book, ends here with page_ null and the detail side
    // empty.
    if (!shown) return;
    // The page's link calls back into setTopic, which replaces this page in turn. The detail
    // widget is its parent, so the page cannot outlive the view it calls.
    page_ = new GuidePage(
        book_.appName, book_.accent, *shown, book_.next(shown->id), [this](const QString& id) { setTopic(id); },
        opener_, detail_);
    detail_->layout()->addWidget(page_);
}

}  // namespace varnelt
