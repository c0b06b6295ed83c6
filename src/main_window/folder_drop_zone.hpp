#pragma once
// The kit's invitation to open a folder: a large dashed card with a folder symbol, a prompt, an
// optional detail and an "Open Folder…" capsule. A click, or Return while the zone is the
// window's default action, asks for a folder; a folder dropped on it opens. What a chosen or
// dropped item means is the caller's: the zone only hands it to `open` or `drop`.
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QList>

class QMimeData;
class QShortcut;

namespace varnelt {

class FileDialogs;

namespace kit {
class EffettoRilievo;
}

// Whether the drop zones inside a widget answer Return: the value of the nearest ancestor (the
// widget itself included) that sets it; true when none does.
bool folderDropZoneIsDefaultAction(const QWidget& widget);
// Sets the value for `container` and the zones inside it.
void setFolderDropZoneIsDefaultAction(QWidget& container, bool isDefaultAction);

// The local files of a drag, as the bytes of their paths; other URLs are not ours to open.
std::vector<std::filesystem::path> localFiles(const QMimeData* data);

class FolderDropZone : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double highlight READ highlight WRITE setHighlight)
    Q_PROPERTY(double bounce READ bounce WRITE setBounce)
public:
    // Takes the dropped local files, in order, and says whether it took the drop.
    using Drop = std::function<bool(const std::vector<std::filesystem::path>&)>;
    using Open = std::function<void(const std::filesystem::path&)>;

    // `prompt` and `detail` are the caller's texts, shown as given. Without `drop`, a drop opens
    // its first folder.
    FolderDropZone(const QString& prompt, const std::optional<QString>& detail, FileDialogs& dialogs, Drop drop,
                   Open open, QWidget* parent = nullptr);

    static constexpr int maximumWidth = 640;
    static constexpr int minimumHeight = 260;
    static constexpr double cornerRadius = 16;

    bool isHovering() const { return hovering_; }
    bool isTargeted() const { return targeted_; }
    bool isImporting() const { return importing_; }
    bool isHighlighted() const { return hovering_ || targeted_; }
    // Whether Return opens the dialog now: as the default action, and never while the focus is in
    // a text field, whose Return ends the typing.
    bool answersReturn() const;

    struct Border {
        QColor colour;
        double width = 0;
        QList<qreal> dashes;  // drawn, left out, in pixels; empty: solid
    };
    // The look now, part way through a change while it animates.
    Border border() const;
    QColor fill() const;
    QColor capsuleFill() const;
    QColor capsuleShadow() const;
    double capsuleScale() const;

    double highlight() const { return highlight_; }
    void setHighlight(double value);
    double bounce() const { return bounce_; }
    void setBounce(double value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend void setFolderDropZoneIsDefaultAction(QWidget&, bool);
    void choose();
    void setHovering(bool hovering);
    void setTargeted(bool targeted);
    void highlightChanged();
    void followDefaultAction();
    void apply();

    FileDialogs& dialogs_;
    QString prompt_;
    Drop drop_;
    Open open_;
    QWidget* capsule_;
    kit::EffettoRilievo* capsuleEffect_;
    kit::EffettoRilievo* symbolEffect_;
    QList<QShortcut*> returnKeys_;
    bool hovering_ = false;
    bool targeted_ = false;
    bool importing_ = false;
    double highlight_ = 0;
    double bounce_ = 0;
};

}  // namespace varnelt
