#pragma once
// The cells of the photo list that carry more than a text: what they say is worked out here as
// plain pieces (symbol, text, colour, tooltip) that the list's delegates paint, so the texts are
// testable without a view. The bib cell's editor is the list's only editor.
#include <QLineEdit>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credit/credit_target.hpp"
#include "credit/rights_check.hpp"
#include "ui_kit/palette.hpp"
#include "workspace/row_state.hpp"

class QPainter;
class QStyleOptionViewItem;

namespace varnelt {

// One item of a cell, drawn left to right with the others.
struct CellPiece {
    std::string_view symbol;         // empty: none
    QString text;                    // may be empty for a symbol alone
    const Colore* colour = nullptr;  // none: the primary text colour
    QString toolTip;                 // empty: none
    bool operator==(const CellPiece&) const = default;
};
using CellPieces = std::vector<CellPiece>;

// The short title and the count label of a rights issue.
QString title(RightsIssue issue);
QString countText(RightsIssue issue, int count);
// Where an apply writes a photo's credits.
QString whereText(const CreditTarget& target);

struct RightsCell {
    std::optional<std::vector<RightsIssue>> issues;  // none: the check did not run
    QString copyright;
    CellPieces pieces() const;
};

struct StateCell {
    workspace::RowState state;
    CellPieces pieces() const;
    // The field count and the conflict mark of a changes state.
    static CellPieces changesText(int count, int conflicts);
};

// The typed bib numbers of one photo: filled from the stored codes, left alone while typed in,
// and handed on only when the typed codes differ from the stored ones.
struct BibCell {
    std::vector<std::string> codes;
    std::vector<std::string> names;
    // Stores the typed text and answers the codes stored after it.
    std::function<std::vector<std::string>(const QString& typed)> commit;
    QString text;
    bool focused = false;

    static QString prompt();
    QString toolTip() const;
    void fillText();
    void codesChanged(std::vector<std::string> newCodes, std::vector<std::string> newNames);
    // Losing the focus commits; gaining it does nothing.
    void focusChanged(bool hasFocus);
    // True when the typed codes were handed to commit.
    bool commitIfChanged();
    // Escape: the typing is dropped and the field shows the stored codes, so that nothing is
    // left to commit when the focus goes.
    void abandon() { fillText(); }
};

// The bib cell's text field, plain (no frame, no background).
class BibEditor final : public QLineEdit {
    Q_OBJECT
public:
    explicit BibEditor(BibCell cell, QWidget* parent = nullptr);
    BibCell& cell() { return cell_; }
    void codesChanged(std::vector<std::string> codes, std::vector<std::string> names);
    void commitIfChanged();
    void abandon();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showCell();
    BibCell cell_;
};

// Draws the pieces in `rect`, 6 apart, centred vertically, the last text cut at its end.
void paintPieces(QPainter& painter, const QRect& rect, const CellPieces& pieces, const QStyleOptionViewItem& option);
// The tooltip of the piece under x, else of the first piece that has one.
QString pieceToolTip(const CellPieces& pieces, const QRect& rect, int x, const QStyleOptionViewItem& option);

}  // namespace varnelt
