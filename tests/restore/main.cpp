// The Restore window's tests run inside this QApplication on the offscreen platform: widgets are
// made, painted and grabbed without a display.
#include "support/qt_test_main.hpp"
#include "support/spoken_language.hpp"

int main(int argc, char** argv) {
    // In English with its catalogue, as the program starts: counted texts have their singular.
    return varnelt::test::runTestsInApplication(argc, argv, varnelt::test::QtPlatform::Offscreen,
                                                [] { varnelt::test::speak(varnelt::AppLanguage::english); });
}
