#pragma once
// The terms of a beta release, read and accepted before the application is used: a warning
// heading, the introduction, the terms as bullets, a checkbox to confirm, Quit and Accept. It
// comes up on its own at launch, so keys typed for another window do not reach it
// (StrayKeyGuard). This application has no terms and does not show it.
#include <functional>

#include <QWidget>

#include "app_services/app_identity.hpp"
#include "app_services/beta_agreement.hpp"
#include "app_services/seams.hpp"
#include "app_services/user_defaults.hpp"
#include "ui_kit/window_keys.hpp"

class QCheckBox;
class QPushButton;

namespace varnelt {

class BetaAgreementView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        QuitRequest* quit = nullptr;
        StrayKeyGuard::Now guardClock;  // the steady clock when empty
    };
    // The standard defaults, the system clock and the application's quit.
    static Services standardServices();

    BetaAgreementView(const AppIdentity& identity, BetaTerms terms, std::function<void()> onAccept,
                      Services services = standardServices(), QWidget* parent = nullptr);

    QCheckBox& checkbox() const { return *checkbox_; }
    QPushButton& acceptButton() const { return *accept_; }
    QPushButton& quitButton() const { return *quit_; }

    void accept();
    void quit();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppIdentity identity_;
    BetaTerms terms_;
    std::function<void()> onAccept_;
    Services services_;
    QCheckBox* checkbox_;
    QPushButton* accept_;
    QPushButton* quit_;
};

}  // namespace varnelt
