#pragma once
// The crash reports window's content: what automatic crash reports are, the switch, the reports
// waiting to be sent (each opens to exactly what will leave, one at a time) and those sent.
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "app_services/crash_reports.hpp"

class QVBoxLayout;

namespace varnelt {

class CrashReportsToggle;

class CrashReportsView : public QWidget {
    Q_OBJECT
public:
    explicit CrashReportsView(CrashReports& reports, QWidget* parent = nullptr);

    static constexpr QSize minimumFloor{480, 420};
    QSize sizeHint() const override;
    CrashReportsToggle& toggle() const { return *toggle_; }

    // The file name of the one waiting report that is open.
    const std::optional<QString>& shown() const { return shown_; }
    void setShown(const std::optional<QString>& shown);

    // A time of a report: its ISO 8601 text in the locale's short date and time, else the text.
    static QString timeText(const std::string& iso);
    static constexpr int maxPayloadLines = 40;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    CrashReports& reports_;
    CrashReportsToggle* toggle_;
    QWidget* list_;
    QVBoxLayout* rows_;
    std::optional<QString> shown_;
};

}  // namespace varnelt
