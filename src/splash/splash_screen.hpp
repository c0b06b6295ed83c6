#pragma once
// The card shown at launch: the family's wordmark, the application's word and name, and its
// version, floating above everything while the application's own windows wait off screen. After
// the delay, or at a click on the card, the card goes and the windows appear, fading where the
// platform can change a window's opacity and the desktop does not ask for reduced motion.
// Main thread only.
#include <QPoint>
#include <QRect>
#include <QString>

#include <chrono>
#include <utility>

#include "app_services/app_identity.hpp"
#include "app_services/build_stamp.hpp"

class QWidget;

namespace varnelt {

class SplashScreen {
public:
    static constexpr QSize cardSize{560, 340};
    static constexpr std::chrono::milliseconds fadeDuration{350};

    // One card at a time; nothing under a test host ("XCTestConfigurationFilePath" set).
    static void show(const AppIdentity& identity, bool isBeta, std::chrono::milliseconds delay);
    // Does nothing without a card.
    static void dismiss();

    // The card while it is shown (not while it fades).
    static QWidget* card();
    // Whether the splash keeps this window off screen.
    static bool holds(const QWidget* window);
    // "Version 1.0 beta 42", or "Version 1.0".
    static QString versionLine(bool isBeta, const BuildStamp& stamp = BuildStamp::current());
    // The card centred in the screen's available area.
    static QPoint cardOrigin(const QRect& availableArea);
    // Whether windows can fade here (X11); elsewhere they appear at once.
    static bool canFade();
};

// The short version and build texts of this build, "?" where unknown.
std::pair<QString, QString> mainBundleVersion();

}  // namespace varnelt
