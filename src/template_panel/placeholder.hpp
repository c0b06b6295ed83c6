#pragma once
// A titled stand-in for a view whose own work is still to come: it carries the view's object
// name, so that windows, tests and later code find it where the real view will be.
#include <QString>
#include <QWidget>

namespace varnelt {

class Placeholder : public QWidget {
public:
    // The title in bold over one grey line saying that the view is not here yet.
    Placeholder(const QString& objectName, const QString& title, QWidget* parent = nullptr);
};

// The template panel, the inspector column of the main window.
class TemplatePanel final : public Placeholder {
public:
    explicit TemplatePanel(QWidget* parent = nullptr);
};

}  // namespace varnelt
