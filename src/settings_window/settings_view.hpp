#pragma once
// The settings window's content: language and appearance, confirmation before writing, the
// update check and crash reports. Every control acts at once; there is no Save.
#include <QWidget>

#include <functional>

#include "app_services/app_language.hpp"
#include "app_services/app_updater.hpp"
#include "app_services/user_defaults.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace varnelt {

class SettingsView final : public QWidget {
    Q_OBJECT
public:
    // Makes the crash-reports row inside the given parent; the application passes its toggle.
    using RowFactory = std::function<QWidget*(QWidget*)>;

    SettingsView(AppUpdater& updater, UserDefaults& defaults, RowFactory crashReports = {}, QWidget* parent = nullptr);

    // Quits and opens again in the chosen language; AppLanguage::relaunch unless a test says else.
    std::function<void()> relaunch = [] { AppLanguage::relaunch(); };

    AppLanguage language() const { return language_; }
    QComboBox* languagePicker() const { return languagePicker_; }
    QWidget* relaunchRow() const { return relaunchRow_; }
    QCheckBox* alwaysConfirm() const { return alwaysConfirm_; }
    QCheckBox* checksAutomatically() const { return checksAutomatically_; }
    QPushButton* checkNow() const { return checkNow_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void takeGraphiteAccent();

    void buildLanguageSection(QVBoxLayout& layout);
    void buildConfirmationSection(QVBoxLayout& layout);
    void buildUpdatesSection(QVBoxLayout& layout);
    void buildCrashReportsSection(QVBoxLayout& layout, const RowFactory& crashReports);
    void setLanguage(AppLanguage language);
    void updateRelaunchRow();

    AppUpdater& updater_;
    UserDefaults& defaults_;
    AppLanguage language_;
    QComboBox* languagePicker_ = nullptr;
    QWidget* relaunchRow_ = nullptr;
    QCheckBox* alwaysConfirm_ = nullptr;
    QCheckBox* checksAutomatically_ = nullptr;
    QPushButton* checkNow_ = nullptr;
};

}  // namespace varnelt
