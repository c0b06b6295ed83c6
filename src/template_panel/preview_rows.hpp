#pragma once
// The preview of one photo under the active template: field by field what an apply would do,
// then the keywords it would add. Read only.
#include <QWidget>

#include <optional>
#include <vector>

#include "credit/credit_planner.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/palette.hpp"

class QVBoxLayout;

namespace varnelt {

// The one-line wording of a planned change and its colour.
struct ChangeText {
    QString text;
    Colore colour;

    static ChangeText of(const CreditChange& change);
};

class PreviewRows final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewRows(QWidget* parent = nullptr);
    // None: the photo has not been read, failed to read or cannot be written.
    void update(const std::optional<PhotoPlan>& plan);
    // The texts shown, top to bottom.
    QStringList texts() const;

private:
    struct Line {
        QString text;
        Colore colour;
        bool caption = false;  // a field's title above its change
        bool operator==(const Line&) const = default;
    };
    static std::vector<Line> linesOf(const std::optional<PhotoPlan>& plan);

    QVBoxLayout* layout_;
    std::vector<Line> shown_;
    std::vector<kit::Etichetta*> labels_;
};

}  // namespace varnelt
