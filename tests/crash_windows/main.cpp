// The crash and report windows' tests: in-process ones inside this QApplication on the offscreen
// platform, the program test through app_driver on the display the wrapper gives, which the
// environment keeps.
#include <QApplication>

#include <vector>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    arguments.push_back(platform);
    arguments.push_back(offscreen);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication application(count, arguments.data());
    ::testing::InitGoogleTest(&count, arguments.data());
    return RUN_ALL_TESTS();
}
