// The main window's tests run on an Xvfb display with a session bus of their own, in a fresh home
// with seeded settings (the window-test wrapper): in-process ones inside this QApplication, the
// others through app_driver and its probe.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
