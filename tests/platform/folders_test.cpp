#include "platform/folders.hpp"

#include <gtest/gtest.h>

using namespace varnelt;

TEST(Folders, fixedHomeOverridesTheXDGVariables) {
    setenv("CFFIXED_USER_HOME", "/tmp/fixed-home", 1);
    setenv("XDG_DATA_HOME", "/elsewhere", 1);
    EXPECT_EQ(folders::home(), "/tmp/fixed-home");
    EXPECT_EQ(folders::dataHome(), "/tmp/fixed-home/.local/share");
    unsetenv("CFFIXED_USER_HOME");
    unsetenv("XDG_DATA_HOME");
}
