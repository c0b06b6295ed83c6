/*
 * Lays out a bold title over a wrapped grey note, with a stretch below that keeps both at the top.
 * The widget and its two labels get object names derived from one given name.
 */
#include "template_panel/placeholder.hpp"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace varnelt {

Placeholder::Placeholder(const QString& objectName, const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* heading = new QLabel(title, this);
    // The name "TemplatePanel" gives "TemplatePanel.title" here and "TemplatePanel.note" below.
    heading->setObjectName(objectName + QStringLiteral(".title"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    auto* note = new QLabel(tr("Not in this build yet."), this);
    note->setObjectName(objectName + QStringLiteral(".note"));
    // A palette role instead of a fixed colour lets the note follow a change of theme.
    note->setForegroundRole(QPalette::PlaceholderText);
    note->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addStretch(1);
}

TemplatePanel::TemplatePanel(QWidget* parent) : Placeholder(QStringLiteral("TemplatePanel"), tr("Template"), parent) {}

}  // namespace varnelt
