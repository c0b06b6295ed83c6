/*
 * Shows the most recently used folders as a row of cards and works out, away from the main thread,
 * what state each folder is in. The panel builds its cards in rebuild; a card starts its first run
 * when it is first shown, asks a pool thread whether its folder can be reached, takes the answer
 * back on the main thread and only then asks for the count. Each answer carries the key of its
 * run, and one whose key is out of date is dropped. The remove action lives in a child object of
 * some widget above the panel and is looked up by walking up the parents. While the panel is
 * shown, a timer compares the mounted volumes and sets the cards running again when they differ.
 */
#include "main_window/recent_folders.hpp"

#include <algorithm>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QStorageInfo>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/sys_seam.hpp"
#include "ui_kit/hover.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/kit_text.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

// The object name ties the two free functions together: one plants a holder under it, the other
// finds the holder by it.
constexpr const char* removeHolderName = "removeRecentFolder";
constexpr int badgeSide = 16;

QString textOf(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

// The folder's last component; the root's is the root itself.
QString lastComponent(const fs::path& path) {
    // A trailing slash leaves a path without a filename, so it is cut first: "/a/b/" becomes
    // "/a/b" and gives "b". The root has no relative part, is left as it is and gives "/".
    fs::path clean = path;
    if (clean.has_relative_path() && !clean.has_filename()) clean = clean.parent_path();
    return clean.has_filename() ? textOf(clean.filename()) : textOf(clean);
}

// Without the cut the parent of "/a/b/" would come out as "/a/b", the folder itself, instead of
// "/a". The root is its own parent.
fs::path parentOf(const fs::path& path) {
    fs::path clean = path;
    if (clean.has_relative_path() && !clean.has_filename()) clean = clean.parent_path();
    return clean.parent_path();
}

// The link itself is looked at, not its target, so a dangling link still counts as there. Any
// failure of the call counts as not there.
bool itemExists(const fs::path& path) {
    struct stat info {};
    return sys::lstat(path.c_str(), &info) == 0;
}

// Up to 64 bytes with the surrounding white space taken off, so the newline after a value does not
// spoil a comparison. A file that does not open gives an empty string, which the removable test
// takes for a no.
QString firstLine(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.read(64)).trimmed();
}

// Whether the folder's block device is one the kernel calls removable. A partition asks its disk.
bool onRemovableDrive(const fs::path& folder) {
    const QStorageInfo storage(textOf(folder));
    if (!storage.isValid()) return false;
    // The device may be a link under /dev, while the kernel lists block devices by their real
    // names, so the link is resolved first. A source that is no file, such as a network share's,
    // resolves to an empty string and is turned away by the next test.
    const QString device = QFileInfo(QString::fromLocal8Bit(storage.device())).canonicalFilePath();
    if (!device.startsWith(QStringLiteral("/dev/"))) return false;
    return RecentFolders::isRemovableBlockDevice(QFileInfo(device).fileName());
}

// A label on one line, cut in the middle when it does not fit.
class RigaTagliata : public kit::Etichetta {
public:
    using Etichetta::Etichetta;
    // No width is asked for, so a long folder name cannot widen its card; the layout decides the
    // width and painting cuts the text to it.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    // The text is cut afresh at each paint from the width at hand, so text() keeps the full string
    // and a resize needs no handling.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// Keeps the remove action as a child of the container, which therefore owns it and takes it down
// with itself. It has no meta-object of its own, so lookups go by object name and then
// dynamic_cast.
class RemoveHolder : public QObject {
public:
    RemoveHolder(QObject* parent, RecentFolders::Action action) : QObject(parent), remove(std::move(action)) {
        setObjectName(QString::fromLatin1(removeHolderName));
    }
    RecentFolders::Action remove;
};

// The plain button over a missing folder's card that removes it from the recents.
class RemoveButton : public QAbstractButton {
public:
    explicit RemoveButton(QWidget* parent) : QAbstractButton(parent) {
        setToolTip(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Remove from Recents")));
        setAccessibleName(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Remove from Recents")));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // 36 by 36: the 16 wide symbol with 10 of clickable space on every side. placeRemove
        // counts on that 10.
        setFixedSize(badgeSide + 20, badgeSide + 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        kit::dipingiSimbolo(painter, "xmark.circle.fill", Tavolozza::grigio().per(*this), QRectF(rect()), badgeSide);
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.drawEllipse(QRectF(rect()).center(), badgeSide / 2.0 + 2, badgeSide / 2.0 + 2);
        }
    }
};

}  // namespace

// The name becomes part of a path, so an empty one, one with a slash or one starting with a dot is
// refused before any file is touched.
bool RecentFolders::isRemovableBlockDevice(const QString& name, const QString& sys) {
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.')) return false;
    // class/block/<name> links to the device's folder; a partition's folder sits in its disk's.
    const QString block = sys + QStringLiteral("/class/block/") + name;
    // Only a partition's folder has a file called partition. For sda1 the path read is
    // sda1/../removable, and since sda1 is a link the ".." leads from its target up to sda, whose
    // file answers; sda itself is read directly.
    const bool partition = QFileInfo::exists(block + QStringLiteral("/partition"));
    return firstLine(block + (partition ? QStringLiteral("/../removable") : QStringLiteral("/removable"))) == u"1";
}

// The old holder is deleted first, so a container has one at a time. The panels below are told at
// once; the container is tested separately because findChildren leaves out the widget it is called
// on.
void setRemoveRecentFolder(QWidget& container, RecentFolders::Action remove) {
    delete container.findChild<QObject*>(QString::fromLatin1(removeHolderName), Qt::FindDirectChildrenOnly);
    new RemoveHolder(&container, std::move(remove));
    if (auto* panel = qobject_cast<RecentFoldersView*>(&container)) panel->followRemove();
    for (RecentFoldersView* panel : container.findChildren<RecentFoldersView*>()) panel->followRemove();
}

// The nearest holder wins, starting with the widget itself, even when its action is empty, so an
// inner container can switch off removal that an outer one allows. Only direct children are
// searched at each step, or a holder deep in a neighbouring branch would be picked up.
RecentFolders::Action removeRecentFolder(const QWidget& widget) {
    for (const QWidget* w = &widget; w; w = w->parentWidget())
        if (const auto* holder = dynamic_cast<const RemoveHolder*>(
                w->findChild<QObject*>(QString::fromLatin1(removeHolderName), Qt::FindDirectChildrenOnly)))
            return holder->remove;
    return {};
}

// The card.

QString RecentFolderCard::Note::text() const {
    return kind == Kind::missing ? kitText(QT_TRANSLATE_NOOP("VarneltKit", "Folder not found"))
                                 : kitText(QT_TRANSLATE_NOOP("VarneltKit", "Disk unplugged: ")) + disk;
}

// Only builds the widgets; the folder is not looked at until the card is shown. counting and
// detachedDisk are called on pool threads, onMissing on the main thread. The pool is held by
// reference and must outlive the card.
RecentFolderCard::RecentFolderCard(fs::path url, RecentFolders::Counting counting, RecentFolders::CountLabel countLabel,
                                   RecentFolders::DetachedDisk detachedDisk, bool checksMissing,
                                   std::function<void(bool)> onMissing, QThreadPool& pool, QWidget* parent)
    : QWidget(parent),
      url_(std::move(url)),
      counting_(std::move(counting)),
      countLabel_(std::move(countLabel)),
      detachedDisk_(std::move(detachedDisk)),
      checksMissing_(checksMissing),
      onMissing_(std::move(onMissing)),
      pool_(pool) {
    auto* pila = new QVBoxLayout(this);
    pila->setContentsMargins(12, 12, 12, 12);
    pila->setSpacing(6);
    auto* cima = new QHBoxLayout;
    cima->setSpacing(0);
    const int latoCartella = kit::latoSimbolo(Misure::fontPunti(24, QFont::Light));
    folder_ = new kit::Simbolo("folder", Tavolozza::grigio(), latoCartella, this);
    cima->addWidget(folder_, 0, Qt::AlignTop);
    cima->addStretch();
    badge_ = new kit::Simbolo("externaldrive", Tavolozza::grigio(), badgeSide, this);
    badge_->setObjectName(QStringLiteral("badge"));
    QSizePolicy tieni = badge_->sizePolicy();
    // The hidden badge keeps its space, so the card's top row does not shift when a badge comes or
    // goes.
    tieni.setRetainSizeWhenHidden(true);
    badge_->setSizePolicy(tieni);
    cima->addWidget(badge_, 0, Qt::AlignTop);
    pila->addLayout(cima);

    name_ = new RigaTagliata(lastComponent(url_), Misure::font(Misure::Stile::richiamo, QFont::DemiBold),
                             Sistema::primario(), this);
    name_->setObjectName(QStringLiteral("name"));
    pila->addWidget(name_);
    parent_ = new RigaTagliata(kitText(QT_TRANSLATE_NOOP("VarneltKit", "in ")) + lastComponent(parentOf(url_)),
                               Misure::font(Misure::Stile::didascalia), Tavolozza::grigio(), this);
    parent_->setObjectName(QStringLiteral("parent"));
    pila->addWidget(parent_);
    status_ = new RigaTagliata(QStringLiteral(" "), Misure::font(Misure::Stile::didascalia),
                               Sistema::primario().conOpacita(0.45), this);
    status_->setObjectName(QStringLiteral("status"));
    pila->addWidget(status_);
    // Needs the symbols and all three labels in place, as it sets the colours of each.
    refresh();
}

// A note comes before a count. A count without a label function shows as a blank line.
QString RecentFolderCard::statusText() const {
    if (note_) return note_->text();
    if (count_ && countLabel_) return countLabel_(*count_);
    return QStringLiteral(" ");  // keeps the line's height
}

double RecentFolderCard::contentOpacity() const { return note_ ? 0.5 : 1.0; }

// A missing folder gets no badge, which leaves that corner free for the remove button. The plain
// drive symbol appears only when there is no note.
std::string_view RecentFolderCard::badge() const {
    if (note_) return note_->kind == Note::Kind::unplugged ? "externaldrive.badge.xmark"_symbol : std::string_view();
    return external_ ? "externaldrive"_symbol : std::string_view();
}

void RecentFolderCard::refresh() {
    // The card fades by its colours: the card button already draws through an effect of its own.
    const double o = contentOpacity();
    status_->setText(statusText());
    status_->setColore((note_ ? Sistema::secondario() : Sistema::primario().conOpacita(0.45)).conOpacita(o));
    name_->setColore(Sistema::primario().conOpacita(o));
    parent_->setColore(Tavolozza::grigio().conOpacita(o));
    folder_->setSimbolo("folder", Tavolozza::grigio().conOpacita(o));
    const std::string_view simbolo = badge();
    if (!simbolo.empty()) badge_->setSimbolo(simbolo, Tavolozza::grigio().conOpacita(o));
    badge_->setVisible(!simbolo.empty());
    badge_->setToolTip(simbolo == "externaldrive" ? kitText(QT_TRANSLATE_NOOP("VarneltKit", "External drive"))
                                                  : QString());
    update();
}

// Only the first show starts a run; hiding the card and showing it again keeps what it found.
void RecentFolderCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) {
        started_ = true;
        run();
    }
}

// A card not shown yet just records the change, since its first show will look at the disk anyway.
void RecentFolderCard::volumesDidChange() {
    ++volumesChanged_;
    if (started_) run();
}

// The worker gets copies of all it needs, because the card may be deleted while it runs. It
// carries the card only as a guarded pointer and never reads it on the pool thread.
void RecentFolderCard::run() {
    const TaskKey key = taskKey();
    QPointer<RecentFolderCard> self(this);
    pool_.start([self, key, detached = detachedDisk_, checks = checksMissing_] {
        std::optional<Note> note;
        // Asked before the existence test because a folder on an unplugged disk is gone from the
        // file system too: tested the other way round it would be noted as missing and offered for
        // removal.
        if (detached)
            if (std::optional<QString> disk = detached(key.url)) note = Note::unplugged(*disk);
        // Without checksMissing_ a vanished folder gets no note, and the card goes on to ask for
        // its count.
        if (!note && checks && !itemExists(key.url)) note = Note::missing();
        const bool external = !note && onRemovableDrive(key.url);
        // Sent to the application object, not to the card, which may be gone by now. The guarded
        // pointer is then tested on the main thread, where widgets are deleted, so the card cannot
        // vanish between test and call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, note, external] {
                if (self) self->takeNote(key, note, external);
            },
            Qt::QueuedConnection);
    });
}

void RecentFolderCard::takeNote(const TaskKey& key, const std::optional<Note>& note, bool external) {
    if (key != taskKey()) return;  // a newer run is under way
    note_ = note;
    external_ = external;
    // A noted folder loses its old count. Without a note the old count stays on show until the new
    // one arrives, so the line does not flicker to blank.
    if (note_) count_.reset();
    refresh();
    // Called for each accepted answer, also with false, so the panel can take its remove button
    // back when a folder returns. The panel may rebuild during this call, but it deletes old cards
    // later, so this card is still alive for the lines below.
    if (onMissing_) onMissing_(note_ && note_->kind == Note::Kind::missing);
    if (note_ || !counting_) return;
    QPointer<RecentFolderCard> self(this);
    pool_.start([self, key, counting = counting_] {
        const std::optional<std::int64_t> count = counting(key.url);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, count] {
                if (self) self->takeCount(key, count);
            },
            Qt::QueuedConnection);
    });
}

void RecentFolderCard::takeCount(const TaskKey& key, const std::optional<std::int64_t>& count) {
    // The volumes may have changed while the count ran, so the key is compared again. An empty
    // count that passes clears the line.
    if (key != taskKey() || note_) return;
    count_ = count;
    refresh();
}

// The panel.

RecentFoldersView::RecentFoldersView(std::vector<fs::path> folders, RecentFolders::Counting counting,
                                     RecentFolders::CountLabel countLabel, RecentFolders::DetachedDisk detachedDisk,
                                     RecentFolders::Action open, QWidget* parent, QThreadPool* pool)
    : QWidget(parent),
      folders_(std::move(folders)),
      counting_(std::move(counting)),
      countLabel_(std::move(countLabel)),
      detachedDisk_(std::move(detachedDisk)),
      open_(std::move(open)),
      pool_(pool ? *pool : *QThreadPool::globalInstance()),
      volumeTimer_(new QTimer(this)) {
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* pila = new QVBoxLayout(this);
    pila->setContentsMargins(16, 16, 16, 16);
    pila->setSpacing(10);
    auto* testata = new QHBoxLayout;
    testata->setSpacing(6);
    const QFont titolo = Misure::font(Misure::Stile::intestazione, QFont::DemiBold);
    testata->addWidget(new kit::Simbolo("clock.arrow.circlepath", Sistema::primario(), kit::latoSimbolo(titolo), this));
    auto* intestazione = new kit::Etichetta(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Pick up where you left off")),
                                            titolo, Sistema::primario(), this);
    intestazione->setObjectName(QStringLiteral("header"));
    testata->addWidget(intestazione);
    testata->addStretch();
    pila->addLayout(testata);
    row_ = new QHBoxLayout;
    row_->setSpacing(12);
    pila->addLayout(row_);

    volumeTimer_->setInterval(volumeCheckMs);
    connect(volumeTimer_, &QTimer::timeout, this, &RecentFoldersView::checkVolumes);
    // Read before rebuild, which passes its presence to each card; followRemove at the end of
    // rebuild then finds nothing changed and does not build a second time.
    remove_ = removeRecentFolder(*this);
    rebuild();
}

// The cards ignore their own width hints, so the layout's width says little and the maximum is
// asked for instead. The height does come from the layout.
QSize RecentFoldersView::sizeHint() const { return {maximumWidth, layout()->sizeHint().height()}; }

// Expects the oldest folder first, as the cards are taken from the end of the list.
void RecentFoldersView::setFolders(std::vector<fs::path> folders) {
    folders_ = std::move(folders);
    rebuild();
}

std::vector<RecentFolderCard*> RecentFoldersView::cards() const {
    std::vector<RecentFolderCard*> shown;
    for (const Slot& slot : slots_) shown.push_back(slot.card);
    return shown;
}

int RecentFoldersView::fillers() const { return static_cast<int>(fillers_.size()); }

QAbstractButton* RecentFoldersView::cardButton(const fs::path& folder) const {
    for (const Slot& slot : slots_)
        if (slot.card->url() == folder) return slot.button;
    return nullptr;
}

QAbstractButton* RecentFoldersView::removeButton(const fs::path& folder) const {
    // isHidden asks whether this button was hidden itself, so the answer holds even while the
    // panel is not on screen.
    for (const Slot& slot : slots_)
        if (slot.card->url() == folder && slot.remove && !slot.remove->isHidden()) return slot.remove;
    return nullptr;
}

void RecentFoldersView::rebuild() {
    // The last three, the last first; a card already showing its folder keeps its state.
    std::vector<fs::path> shown(folders_.end() - std::min<std::ptrdiff_t>(slotCount, std::ssize(folders_)),
                                folders_.end());
    // With folders a, b, c, d the copy holds b, c, d, and the row reads d, c, b.
    std::reverse(shown.begin(), shown.end());
    std::vector<Slot> kept;
    for (const fs::path& folder : shown) {
        // A card is reused only if it also checks for missing folders the way the panel now needs,
        // since that choice is fixed when the card is made.
        const auto same = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& slot) {
            return slot.card && slot.card->url() == folder && slot.card->checksMissing() == bool(remove_);
        });
        if (same != slots_.end()) {
            kept.push_back(*same);
            // Marks the old slot as taken. A folder listed twice thus cannot claim one card twice,
            // and the slots still holding a card further down are the ones to delete.
            same->card = nullptr;
            continue;
        }
        Slot slot;
        slot.button = new CardButton(CardButtonStyle{12}, this);
        slot.button->setToolTip(plainTip(textOf(folder)));
        slot.button->setAccessibleName(lastComponent(folder));
        // With the names' widths ignored and equal stretch, the cards share the row evenly,
        // however long a name is.
        slot.button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* dentro = new QVBoxLayout(slot.button);
        dentro->setContentsMargins(0, 0, 0, 0);
        const QPointer<RecentFoldersView> panel(this);
        slot.card = new RecentFolderCard(
            folder, counting_, countLabel_, detachedDisk_, bool(remove_),
            [panel, folder](bool missing) {
                if (!panel) return;
                if (missing) panel->missing_.insert(folder);
                else panel->missing_.erase(folder);
                panel->followRemove();
            },
            pool_, slot.button);
        dentro->addWidget(slot.card);
        // The action is read at the click, not captured here, so a kept card uses whichever action
        // the panel holds by then. The same goes for the two remove handlers.
        connect(slot.button, &QAbstractButton::clicked, this, [this, folder] {
            if (open_) open_(folder);
        });
        auto* togli = new QAction(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Remove from Recents")), slot.button);
        connect(togli, &QAction::triggered, this, [this, folder] {
            if (remove_) remove_(folder);
        });
        slot.button->addAction(togli);
        slot.remove = new RemoveButton(slot.button);
        slot.remove->hide();
        connect(slot.remove, &QAbstractButton::clicked, this, [this, folder] {
            if (remove_) remove_(folder);
        });
        // The remove button is in no layout, so the panel watches the card button's size to keep
        // it in its corner.
        slot.button->installEventFilter(this);
        kept.push_back(slot);
    }
    // Deleted later because a rebuild can start inside a call from one of these very widgets, such
    // as a card reporting its folder missing.
    for (const Slot& slot : slots_)
        if (slot.card) slot.button->deleteLater();
    for (QWidget* filler : fillers_) filler->deleteLater();
    fillers_.clear();
    while (row_->count() > 0) delete row_->takeAt(0);
    // The loop above deleted layout items only, not widgets, so the kept buttons are still
    // children of the panel and are simply added again in their new order.
    slots_ = std::move(kept);
    for (const Slot& slot : slots_) row_->addWidget(slot.button, 1, Qt::AlignVCenter);
    // Empty places get invisible widgets of the same stretch, so a single card takes its share of
    // the row instead of all of it.
    for (std::size_t i = slots_.size(); i < std::size_t(slotCount); ++i) {
        auto* filler = new QWidget(this);
        filler->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        filler->setFixedHeight(1);
        row_->addWidget(filler, 1, Qt::AlignVCenter);
        fillers_.push_back(filler);
    }
    followRemove();
}

void RecentFoldersView::followRemove() {
    const RecentFolders::Action remove = removeRecentFolder(*this);
    // Two std::function values cannot be compared, so only having an action or not is. Swapping
    // one action for another needs no rebuild, as the handlers read remove_ when they run.
    if (bool(remove) != bool(remove_)) {
        remove_ = remove;
        rebuild();  // the cards check for missing folders exactly while a remove is set
        return;
    }
    remove_ = remove;
    for (const Slot& slot : slots_) {
        // The menu action stays on the button all the time; the policy alone decides whether a
        // right click opens it.
        slot.button->setContextMenuPolicy(remove_ ? Qt::ActionsContextMenu : Qt::NoContextMenu);
        slot.remove->setVisible(remove_ && missing_.contains(slot.card->url()));
        placeRemove(slot);
    }
}

void RecentFoldersView::placeRemove(const Slot& slot) const {
    // Over the badge's place: the card's inset of 12 less the button's own 10 of space.
    slot.remove->move(slot.button->width() - slot.remove->width() - 2, 2);
    slot.remove->raise();
}

// Only looks on: the event goes on to the button as usual.
bool RecentFoldersView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        for (const Slot& slot : slots_)
            if (slot.button == watched) placeRemove(slot);
    return QWidget::eventFilter(watched, event);
}

bool RecentFoldersView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        // Looked up again because a move of some widget higher up changes the panel's ancestors
        // without sending the panel a ParentChange.
        followRemove();
        volumes_.reset();
        checkVolumes();  // the first look is the one later looks compare with
        volumeTimer_->start();
        break;
    case QEvent::Hide: volumeTimer_->stop(); break;
    case QEvent::ParentChange: followRemove(); break;
    default: break;
    }
    return QWidget::event(event);
}

void RecentFoldersView::checkVolumes() {
    // One look at a time: ticks that come while a slow look is still running are skipped instead
    // of filling the pool. The flag is set and cleared on the main thread only.
    if (lookingAtVolumes_) return;
    lookingAtVolumes_ = true;
    // Off the main thread: asking a hung network mount would stall the window.
    QPointer<RecentFoldersView> self(this);
    pool_.start([self] {
        QStringList volumes;
        // The device is part of each entry, so another disk mounted at the same place counts as a
        // change too.
        for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
            volumes.push_back(volume.rootPath() + u'\t' + QString::fromLocal8Bit(volume.device()));
        // Sorted so that the same volumes listed in another order compare equal.
        volumes.sort();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, volumes] {
                if (self) self->volumesSeen(volumes);
            },
            Qt::QueuedConnection);
    });
}

void RecentFoldersView::volumesSeen(const QStringList& volumes) {
    lookingAtVolumes_ = false;
    // With nothing to compare, as after a show, the list is just stored. After that a stick
    // plugged in adds an entry, the lists differ and each card runs again.
    const bool changed = volumes_ && *volumes_ != volumes;
    volumes_ = volumes;
    if (changed)
        for (const Slot& slot : slots_) slot.card->volumesDidChange();
}

void RecentFoldersView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(forma, Sistema::secondario().conOpacita(0.05).per(*this));
}

}  // namespace varnelt
