/*
 * Works out what a rights, state or bib cell says, and draws it. RightsCell and StateCell turn
 * their values into lists of pieces; paintPieces() draws such a list and pieceToolTip() finds the
 * tip under the pointer, both from the layout that place() makes. BibCell keeps the typed text
 * beside the stored codes and decides when typing is handed on, without needing a widget.
 * BibEditor wraps one BibCell in a line edit: it copies the field's text into the cell before the
 * cell decides, and the cell's text back after the cell has changed.
 */
#include "main_window/photo_cells.hpp"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

#include "credit/credit_code_list.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/kit_text.hpp"

namespace varnelt {

namespace {

QString joined(const std::vector<std::string>& items, const QString& separator) {
    QStringList list;
    for (const auto& item : items) list << QString::fromStdString(item);
    return list.join(separator);
}

constexpr int pieceSpacing = 6;

// Each piece's box inside rect, and where its symbol ends.
struct Placed {
    // Covers symbol and text together, without the spacing that follows.
    QRect box;
    int textLeft = 0;
};

// Painting and tooltips both use this, so a tip matches what is drawn. Boxes are not cut to rect
// and may run past its right edge. With a font height of 16, a symbol and a text 40 wide starting
// at 0 give textLeft 20 and a box 60 wide, and the next piece starts at 66.
std::vector<Placed> place(const CellPieces& pieces, const QRect& rect, const QFontMetrics& metrics) {
    std::vector<Placed> placed;
    const int symbol = metrics.height();
    int x = rect.left();
    for (const auto& piece : pieces) {
        int width = 0;
        // The symbol is a square of the font's height; the gap of 4 is added only when a text
        // follows it.
        if (!piece.symbol.empty()) width += symbol + (piece.text.isEmpty() ? 0 : 4);
        const int textLeft = x + width;
        width += metrics.horizontalAdvance(piece.text);
        placed.push_back({QRect(x, rect.top(), width, rect.height()), textLeft});
        x += width + pieceSpacing;
    }
    return placed;
}

}  // namespace

QString title(RightsIssue issue) {
    switch (issue) {
    case RightsIssue::noCreator: return QCoreApplication::translate("PhotoList", "No author");
    case RightsIssue::noCopyright: return QCoreApplication::translate("PhotoList", "No copyright");
    case RightsIssue::wrongYear: return QCoreApplication::translate("PhotoList", "Wrong year");
    case RightsIssue::otherAuthor: return QCoreApplication::translate("PhotoList", "Another author");
    case RightsIssue::missingRequired: return QCoreApplication::translate("PhotoList", "Missing required fields");
    }
    return {};
}

QString countText(RightsIssue issue, int count) {
    // The NOOP macros only mark the literals for the translation tools. The lookup happens in the
    // translate() call below, where the count picks the singular or plural form.
    const char* text = "";
    switch (issue) {
    case RightsIssue::noCreator: text = QT_TRANSLATE_N_NOOP("PhotoList", "%n without author"); break;
    case RightsIssue::noCopyright: text = QT_TRANSLATE_N_NOOP("PhotoList", "%n without copyright"); break;
    case RightsIssue::wrongYear: text = QT_TRANSLATE_N_NOOP("PhotoList", "%n with the wrong year"); break;
    case RightsIssue::otherAuthor: text = QT_TRANSLATE_N_NOOP("PhotoList", "%n by another author"); break;
    case RightsIssue::missingRequired: text = QT_TRANSLATE_N_NOOP("PhotoList", "%n missing required fields"); break;
    }
    return QCoreApplication::translate("PhotoList", text, nullptr, count);
}

QString whereText(const CreditTarget& target) {
    switch (target.caso()) {
    case CreditTarget::Case::sidecar: return QStringLiteral(".xmp");
    case CreditTarget::Case::embedded: return QCoreApplication::translate("PhotoList", "in the file");
    case CreditTarget::Case::twinOfRaw: return QCoreApplication::translate("PhotoList", "with the RAW");
    case CreditTarget::Case::signed_: return QCoreApplication::translate("PhotoList", "signed");
    case CreditTarget::Case::unsupported: return QStringLiteral("\u2014");
    }
    return {};
}

CellPieces RightsCell::pieces() const {
    CellPieces out;
    // Three outcomes are told apart: no value means the check did not run and shows no verdict, an
    // empty list shows the check mark, and a filled list shows a title.
    if (issues) {
        if (issues->empty()) {
            out.push_back({"checkmark.circle.fill",
                           {},
                           &Tavolozza::secondario(),
                           QCoreApplication::translate("PhotoList", "Author and copyright in place")});
        } else {
            QStringList titles;
            for (const RightsIssue issue : *issues) titles << title(issue);
            // The cell has room for one title, so the first issue stands for the rest and the
            // tooltip names them all. The order is the one the check delivered.
            out.push_back({{}, titles.front(), &Tavolozza::ambra(), titles.join(QStringLiteral(" \u00B7 "))});
        }
    }
    if (!copyright.isEmpty()) out.push_back({{}, copyright, &Tavolozza::secondario(), {}});
    return out;
}

// Each part appears only from 1 upwards: 3 and 1 give a field count and an amber mark, 0 and 0
// give no pieces, which leaves the cell blank.
CellPieces StateCell::changesText(int count, int conflicts) {
    CellPieces out;
    if (count >= 1)
        out.push_back({{}, QCoreApplication::translate("PhotoList", "%n fields", nullptr, count), nullptr, {}});
    if (conflicts >= 1)
        out.push_back(
            {{},
             QCoreApplication::translate("PhotoList", "\u26A0 %1").arg(conflicts),
             &Tavolozza::ambra(),
             QCoreApplication::translate("PhotoList", "Another value stays (only if empty), or is replaced")});
    return out;
}

CellPieces StateCell::pieces() const {
    using Case = workspace::RowState::Case;
    const Colore* secondary = &Tavolozza::secondario();
    switch (state.caso) {
    case Case::unreadable:
        return {{"exclamationmark.triangle",
                 QCoreApplication::translate("PhotoList", "Unreadable"),
                 &Tavolozza::rossoTesto(),
                 {}}};
    case Case::changes: return changesText(state.changes, state.conflicts);
    case Case::reading: return {{{}, QStringLiteral("\u2026"), secondary, {}}};
    case Case::twin: return {{{}, QCoreApplication::translate("PhotoList", "RAW twin"), secondary, {}}};
    case Case::signed_:
        return {{"checkmark.seal", QCoreApplication::translate("PhotoList", "Signed (C2PA)"), secondary,
                 QCoreApplication::translate(
                     "PhotoList",
                     "Signed with Content Credentials: Rivodi doesn't write inside, so the signature stays valid")}};
    case Case::unsupported: return {{{}, QCoreApplication::translate("PhotoList", "Not supported"), secondary, {}}};
    case Case::same: return {{{}, QCoreApplication::translate("PhotoList", "No change"), secondary, {}}};
    }
    return {};
}

QString BibCell::prompt() { return QStringLiteral("\u2014"); }

QString BibCell::toolTip() const {
    if (!names.empty()) return joined(names, QStringLiteral(", "));
    return QCoreApplication::translate("PhotoList", "Type the bib numbers, separated by spaces");
}

void BibCell::fillText() { text = joined(codes, QStringLiteral(" ")); }

// New codes are taken over even while the field has the focus; only the text is left alone. The
// later commit therefore compares the typing with the newest stored codes, not with those from
// when the typing began.
void BibCell::codesChanged(std::vector<std::string> newCodes, std::vector<std::string> newNames) {
    // Compared first, because the next line moves newCodes away.
    const bool changed = newCodes != codes;
    codes = std::move(newCodes);
    names = std::move(newNames);
    if (changed && !focused) fillText();
}

// Commits only on the step from focused to not focused, so a second loss in a row does nothing.
// The flag changes before the commit, so codes that arrive during it may fill the text again.
void BibCell::focusChanged(bool hasFocus) {
    const bool lost = focused && !hasFocus;
    focused = hasFocus;
    if (lost) commitIfChanged();
}

bool BibCell::commitIfChanged() {
    // Codes are compared rather than texts, so a difference that splitCodes() drops is not a
    // change.
    if (CreditCodeList::splitCodes(text.toStdString()) == codes) return false;
    // The answer becomes the new base for comparison. The text stays as typed, even where the
    // stored codes differ from it.
    if (commit) codes = commit(text);
    return true;
}

BibEditor::BibEditor(BibCell cell, QWidget* parent) : QLineEdit(parent), cell_(std::move(cell)) {
    setObjectName(QStringLiteral("BibCell"));
    setAccessibleName(QCoreApplication::translate("PhotoList", "Bibs"));
    setFrame(false);
    setAutoFillBackground(false);
    setPlaceholderText(BibCell::prompt());
    cell_.fillText();
    showCell();
    // textEdited reports typing but not setText(), so showCell() does not feed its own text back
    // into the cell.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) { cell_.text = typed; });
}

void BibEditor::showCell() {
    // setText() moves the cursor to the end and clears the undo history, so an unchanged text is
    // left alone.
    if (text() != cell_.text) setText(cell_.text);
    setToolTip(plainTip(cell_.toolTip()));
}

void BibEditor::codesChanged(std::vector<std::string> codes, std::vector<std::string> names) {
    cell_.codesChanged(std::move(codes), std::move(names));
    showCell();
}

void BibEditor::commitIfChanged() {
    // Read from the field itself, since a text set by a program does not pass through textEdited.
    cell_.text = text();
    cell_.commitIfChanged();
    setToolTip(plainTip(cell_.toolTip()));
}

void BibEditor::abandon() {
    cell_.abandon();
    showCell();
}

void BibEditor::focusInEvent(QFocusEvent* event) {
    cell_.focusChanged(true);
    QLineEdit::focusInEvent(event);
}

// The cell gets the current text before it learns of the loss, because that call may commit at
// once. The reason of the event is not looked at, so a popup that takes the focus commits as well.
void BibEditor::focusOutEvent(QFocusEvent* event) {
    cell_.text = text();
    cell_.focusChanged(false);
    QLineEdit::focusOutEvent(event);
}

// Inside the table PhotoDelegate::eventFilter() takes Return, Enter and Escape first; these
// branches serve the field where no such filter is installed.
void BibEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return commits and keeps the typed text in the field.
        commitIfChanged();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        abandon();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void paintPieces(QPainter& painter, const QRect& rect, const CellPieces& pieces, const QStyleOptionViewItem& option) {
    const QFontMetrics metrics(option.font);
    const auto placed = place(pieces, rect, metrics);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter.save();
    painter.setFont(option.font);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto& piece = pieces[i];
        const auto& box = placed[i].box;
        // Positions only grow to the right, so once one piece starts at the edge the remaining
        // ones cannot be seen either.
        if (box.left() >= rect.right()) break;
        // On the selection every piece takes the highlighted-text colour: the tones are chosen for
        // the window's background and fade into the highlight.
        const QColor colour = selected       ? option.palette.color(QPalette::HighlightedText)
                              : piece.colour ? piece.colour->per(option.palette)
                                             : option.palette.color(QPalette::Text);
        if (!piece.symbol.empty()) {
            const int side = metrics.height();
            const QRect icon(box.left(), rect.top() + (rect.height() - side) / 2, side, side);
            // The device's pixel ratio is passed on so that the symbol can be made sharp on a
            // high-density screen.
            painter.drawPixmap(icon, Icons::tinted(piece.symbol, colour, side, painter.device()->devicePixelRatioF()));
        }
        if (!piece.text.isEmpty()) {
            painter.setPen(colour);
            // The room reaches to the edge of the cell, not of the piece's own box: a text that
            // fits is drawn whole, and one that crosses the edge ends in an ellipsis.
            const int room = rect.right() - placed[i].textLeft;
            const QString shown = metrics.elidedText(piece.text, Qt::ElideRight, room);
            painter.drawText(QRect(placed[i].textLeft, rect.top(), room, rect.height()),
                             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
        }
    }
    painter.restore();
}

QString pieceToolTip(const CellPieces& pieces, const QRect& rect, int x, const QStyleOptionViewItem& option) {
    const auto placed = place(pieces, rect, QFontMetrics(option.font));
    // The spacing belongs to no piece. With boxes at 0 to 59 and from 66 on, x = 62 matches
    // neither and falls through to the first tip in the list, as does a piece without a tip.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (placed[i].box.left() <= x && x <= placed[i].box.right() && !pieces[i].toolTip.isEmpty())
            return pieces[i].toolTip;
    for (const auto& piece : pieces)
        if (!piece.toolTip.isEmpty()) return piece.toolTip;
    return {};
}

}  // namespace varnelt
