#pragma once
// The last stop before an apply writes: what every field is now, what it becomes and in how many
// photos, what the project's job kind would still miss, and where the data goes. Window-modal,
// opened with open(); it keeps no state and follows the model while it is open.
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "workspace/credit_model.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace varnelt {

// Everything the sheet shows, worked out from the model.
struct ConfirmPlan {
    enum class Tone : std::uint8_t { normal, grey, amber, red };
    struct Row {
        QString field;
        QString change;
        Tone tone = Tone::normal;
        QString count;
    };

    QString title;
    std::vector<Row> rows;          // empty: nothing to write
    int hidden = 0;                 // photos the filter leaves out
    QString hiddenNotice;           // empty when none are hidden
    QString warningsTitle;          // empty when nothing is missing
    std::vector<QString> warnings;  // one per missing field, then keywords, then shooting date
    std::vector<QString> destinations;

    bool canApply() const { return !rows.empty(); }

    static ConfirmPlan of(const workspace::CreditModel& model, bool onlyGlobal);
    // The change text of one line and its colour.
    static std::pair<QString, Tone> changeText(const workspace::ConfirmLine& line);

    // The counted texts, each in the form its number asks for ("1 photo", "2 photos").
    // The title, of the project named or, without one, of the global.
    static QString titleText(qlonglong photos, const std::optional<QString>& project = std::nullopt);
    static QString photosText(qlonglong photos);
    static QString hiddenText(qlonglong photos);
    // Where the photos go: into their .xmp sidecars, or inside the files.
    static QString destinationText(qlonglong photos, bool sidecar);
};

// The lines of the sheet: field, change and count per row, the change wrapping onto as many lines
// as it needs. Painted rather than made of labels, so that a plan of hundreds of lines is laid
// out in a few milliseconds; a screen reader gets the rows as one text.
class ConfirmLinesView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnSpacing = 14;
    static constexpr int rowSpacing = 6;

    explicit ConfirmLinesView(std::vector<ConfirmPlan::Row> rows, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    const std::vector<ConfirmPlan::Row>& rows() const { return rows_; }
    // Each row's place at the current width.
    std::vector<QRect> rowRects() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Geometry {
        int width = 0;
        int fieldWidth = 0;
        int countWidth = 0;
        int changeX = 0;
        int changeWidth = 0;
        int height = 0;
        std::vector<QRect> rows;
    };
    const Geometry& geometry(int width) const;

    std::vector<ConfirmPlan::Row> rows_;
    mutable std::optional<Geometry> cached_;  // for one width: wrapping hundreds of rows is not free
};

class ConfirmSheet final : public QDialog {
    Q_OBJECT
public:
    // `close` clears the window state's flag; it runs when the sheet closes in any way.
    ConfirmSheet(workspace::CreditModel& model, bool onlyGlobal, std::function<void()> close,
                 QWidget* parent = nullptr);

    const ConfirmPlan& plan() const { return plan_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* cancelButton() const { return cancel_; }
    // How many times the content was built; a burst of model changes builds it once.
    int builds() const { return builds_; }

private:
    void scheduleRebuild();
    void rebuild();
    void addLines(QVBoxLayout& column, QWidget* body);
    void addWarnings(QVBoxLayout& column, QWidget* body);
    void addDestinations(QVBoxLayout& column, QWidget* body);
    void applyNow();

    workspace::CreditModel& model_;
    bool onlyGlobal_;
    std::function<void()> close_;
    ConfirmPlan plan_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> body_;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
    bool rebuildPending_ = false;
    int builds_ = 0;
};

}  // namespace varnelt
