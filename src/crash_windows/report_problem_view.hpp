#pragma once
// The report-a-problem window's content: what happened (or an idea), whether what the app was
// doing goes along, the exact text that will be sent, and the mail or a saved file. After a
// sudden quit it asks what the user was doing when the app closed. Closing it forgets the sudden
// quit and the message on screen, and the next opening is an ordinary form.
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "app_services/app_identity.hpp"
#include "app_services/beta_report.hpp"
#include "app_services/beta_reporter.hpp"
#include "app_services/crash_reports.hpp"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace varnelt {

namespace kit {
class Etichetta;
class Simbolo;
}  // namespace kit

class ReportProblemView : public QWidget {
    Q_OBJECT
public:
    using Details = std::function<std::optional<std::string>()>;

    // `crashReports` tells whether the technical report leaves by itself; none: it does not.
    ReportProblemView(BetaReporter& reporter, const AppIdentity& identity, Details details,
                      CrashReports* crashReports = nullptr, QWidget* parent = nullptr);

    static constexpr QSize minimumFloor{480, 420};
    QSize sizeHint() const override;

    // The report of this moment, as the preview, the mail and the saved file have it.
    BetaReport currentReport() const;
    BetaReport::Kind kind() const { return kind_; }
    void setKind(BetaReport::Kind kind);

    void save();
    void send();
    void cancel();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader(QVBoxLayout& layout);
    void buildKindPicker(QVBoxLayout& layout);
    void buildComment(QVBoxLayout& layout);
    void buildContextRow(QVBoxLayout& layout);
    void buildDetailsChoice(QVBoxLayout& layout);
    void buildReportPreview(QVBoxLayout& layout);
    void buildFooter(QVBoxLayout& layout);
    void follow();
    void updatePreview();
    void reset();

    BetaReporter& reporter_;
    AppIdentity identity_;
    Details details_;
    CrashReports* crashReports_;
    BetaReport::Kind kind_ = BetaReport::Kind::problem;

    kit::Simbolo* symbol_;
    kit::Etichetta* title_;
    kit::Etichetta* line_;
    QWidget* kindPicker_;
    QButtonGroup* kinds_;
    QLabel* question_;
    QPlainTextEdit* comment_;
    kit::Etichetta* hint_;
    QWidget* contextRow_;
    kit::Etichetta* context_;
    QCheckBox* includesDetails_;
    QToolButton* showsReport_;
    QPlainTextEdit* preview_;
    kit::Etichetta* note_;
    QPushButton* save_;
    QPushButton* cancel_;
    QPushButton* send_;
};

}  // namespace varnelt
