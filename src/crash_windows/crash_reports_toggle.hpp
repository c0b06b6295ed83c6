#pragma once
// The switch "Send crash reports" with its explanation, bound to the crash reports model: the
// crash reports window shows it, and so does the settings window. Two toggles on one model
// always agree.
#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include "app_services/crash_reports.hpp"

namespace varnelt {

class CrashReportsToggle : public QWidget {
    Q_OBJECT
public:
    explicit CrashReportsToggle(CrashReports& reports, QWidget* parent = nullptr);

    QCheckBox& toggle() const { return *toggle_; }
    QLabel& explanation() const { return *explanation_; }

    // "If the app closes unexpectedly, … sent to <host> at the next launch. …"
    static QString explanationText(const QString& host);

private:
    void follow();

    CrashReports& reports_;
    QCheckBox* toggle_;
    QLabel* explanation_;
};

}  // namespace varnelt
