// The Settings window's tests run inside this QApplication on the offscreen platform: widgets are
// made, painted and grabbed without a display.
#include "support/qt_test_main.hpp"

int main(int argc, char** argv) {
    return varnelt::test::runTestsInApplication(argc, argv, varnelt::test::QtPlatform::Offscreen);
}
