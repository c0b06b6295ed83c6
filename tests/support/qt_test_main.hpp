#pragma once
// The body of a test binary's main: GoogleTest inside one QApplication, made on the offscreen
// platform or on whatever platform the environment names (a window-test display).
#include <QApplication>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace varnelt::test {

enum class QtPlatform { Offscreen, FromEnvironment };

// `ready` runs once the application exists, before the first test.
inline int runTestsInApplication(int argc, char** argv, QtPlatform platform, const std::function<void()>& ready = {}) {
    std::vector<char*> arguments(argv, argv + argc);
    // "-platform offscreen" on the command line wins over QT_QPA_PLATFORM.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    if (platform == QtPlatform::Offscreen) {
        arguments.push_back(platformOption);
        arguments.push_back(offscreen);
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication application(count, arguments.data());
    ::testing::InitGoogleTest(&count, arguments.data());
    if (ready) ready();
    return RUN_ALL_TESTS();
}

}  // namespace varnelt::test
