// The guide's tests run inside this QApplication on the offscreen platform: widgets are
// made, painted and grabbed without a display.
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
