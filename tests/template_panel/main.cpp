// The template panel's tests: widgets made in this process run offscreen; the window tests drive
// the application (app_driver) on the wrapper's Xvfb display, which it inherits.
#include <QApplication>

#include <vector>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The platform goes by argument, not by environment, so that the driven program keeps the display.
    std::vector<char*> arguments(argv, argv + argc);
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    arguments.push_back(platform);
    arguments.push_back(offscreen);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    QApplication application(count, arguments.data());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
