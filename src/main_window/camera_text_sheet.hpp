#pragma once
// The two texts to type into a camera's copyright settings, folded to plain ASCII and cut to the
// camera's length, each with a Copy button.
#include <QDialog>
#include <QWidget>

#include <functional>

#include "credit/credit_resolved.hpp"
#include "platform/dates.hpp"
#include "ui_kit/desktop.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/window_state.hpp"

class QLabel;
class QPushButton;

namespace varnelt {

// A title over the text and its Copy button; an empty text shows "—" and cannot be copied.
class CameraLine final : public QWidget {
    Q_OBJECT
public:
    CameraLine(const QString& title, const QString& text, Clipboard& clipboard, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QLabel& shown() const { return *shown_; }
    QPushButton& copy() const { return *copy_; }

private:
    QString text_;
    QLabel* shown_;
    QPushButton* copy_;
};

class CameraTextSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;

    // `done` runs when the sheet closes, however it closes.
    CameraTextSheet(const CreditResolved& resolved, Clipboard& clipboard, std::function<void()> done,
                    QWidget* parent = nullptr, Instant now = std::chrono::system_clock::now());

    CameraLine& artist() const { return *artist_; }
    CameraLine& copyright() const { return *copyright_; }

    // The camera's two texts of the template at the moment `now`.
    static QString artistText(const CreditResolved& resolved, Instant now);
    static QString copyrightText(const CreditResolved& resolved, Instant now);

    // Opens the sheet over `window` whenever the state asks for it; the system clipboard when
    // none is given.
    static void follow(workspace::WindowState& state, workspace::CreditModel& model, QWidget& window,
                       Clipboard* clipboard = nullptr);

private:
    CameraLine* artist_;
    CameraLine* copyright_;
};

}  // namespace varnelt
