// The panel's tests: in-process ones inside this QApplication on the offscreen platform, the
// window test through app_driver on the display the wrapper gives, which the environment keeps.
#include "support/qt_test_main.hpp"
#include "support/spoken_language.hpp"

int main(int argc, char** argv) {
    // In English with its catalogue, as the program starts: counted texts have their singular.
    return varnelt::test::runTestsInApplication(argc, argv, varnelt::test::QtPlatform::Offscreen,
                                                [] { varnelt::test::speak(varnelt::AppLanguage::english); });
}
