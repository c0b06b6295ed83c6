#pragma once
// The line of the bottom bar that tells how the last apply went: an icon, what was written, then
// each kind of photo that was not written and why. A pure view of one outcome.
#include <QString>
#include <QWidget>

#include <string_view>
#include <vector>

#include "ui_kit/palette.hpp"
#include "workspace/apply_outcome.hpp"

namespace varnelt {

class OutcomeText final : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString text;
        const Colore* colour = nullptr;  // none: the default text colour
        QString toolTip;
        bool operator==(const Item&) const = default;
    };

    // At most this many failure texts in the tooltip.
    static constexpr int failuresShown = 20;

    explicit OutcomeText(const workspace::ApplyOutcome& outcome, QWidget* parent = nullptr);

    // The icon's symbol: the orange triangle or the green check mark.
    static std::string_view symbol(const workspace::ApplyOutcome& outcome);
    static const Colore& symbolColour(const workspace::ApplyOutcome& outcome);
    static std::vector<Item> items(const workspace::ApplyOutcome& outcome);
};

}  // namespace varnelt
