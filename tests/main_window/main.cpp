// The main window's tests run on an Xvfb display with a session bus of their own, in a fresh home
// with seeded settings (the window-test wrapper): in-process ones inside this QApplication, the
// others through app_driver and its probe.
#include "support/qt_test_main.hpp"
#include "support/spoken_language.hpp"

int main(int argc, char** argv) {
    // In English with its catalogue, as the program starts: counted texts have their singular.
    return varnelt::test::runTestsInApplication(argc, argv, varnelt::test::QtPlatform::FromEnvironment,
                                                [] { varnelt::test::speak(varnelt::AppLanguage::english); });
}
