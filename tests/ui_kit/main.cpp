// The kit's tests run inside a QApplication on the offscreen platform: widgets are made, painted
// and grabbed without a display.
#include "support/qt_test_main.hpp"

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return varnelt::test::runTestsInApplication(argc, argv, varnelt::test::QtPlatform::FromEnvironment);
}
