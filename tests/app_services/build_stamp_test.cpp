/*
 * Checks how a build's version, number and commit are taken from a property map, and that the
 * running build's stamp agrees with the build constants.
 */
#include "app_services/build_stamp.hpp"

#include <gtest/gtest.h>

#include "app_services/build_info.hpp"

using namespace varnelt;

TEST(BuildStamp, takesOnlyTextsThatAreNeitherBlankNorUnexpandedSettings) {
    struct Case {
        QVariantMap info;
        BuildStamp expected;
        std::string label;
    };
    // Texts are trimmed, and one that is blank or still holds a $(...) setting counts as missing:
    // version and number become "?", the commit stays empty. Values of another type count as
    // missing too, although QVariant could turn 14 into text.
    const Case cases[] = {
        {{{"CFBundleShortVersionString", " 1.4\n"}, {"CFBundleVersion", "212"}, {"VarneltCommit", "3f9c2ab"}},
         {"1.4", "212", "3f9c2ab"},
         "212 \u00B7 3f9c2ab"},
        {{{"CFBundleShortVersionString", "1.4"},
          {"CFBundleVersion", "$(CURRENT_PROJECT_VERSION)"},
          {"VarneltCommit", "  "}},
         {"1.4", "?", std::nullopt},
         "?"},
        {{{"CFBundleVersion", " \t"}, {"VarneltCommit", "$(GIT)"}}, {"?", "?", std::nullopt}, "?"},
        {{{"CFBundleShortVersionString", 14}, {"CFBundleVersion", QStringList{"212"}}}, {"?", "?", std::nullopt}, "?"},
        {{}, {"?", "?", std::nullopt}, "?"},
    };
    for (const Case& c : cases) {
        BuildStamp stamp = BuildStamp::fromInfo(c.info);
        EXPECT_EQ(stamp, c.expected);
        EXPECT_EQ(stamp.buildLabel(), c.label);
    }
}

TEST(BuildStamp, theCurrentStampIsThisBuilds) {
    const BuildStamp& stamp = BuildStamp::current();
    EXPECT_EQ(stamp.version, buildInfo::version);
    EXPECT_EQ(stamp.build, buildInfo::buildNumber);
    // An empty commit constant must give no commit at all, not an empty one.
    EXPECT_EQ(stamp.commit.has_value(), std::string(buildInfo::commit).size() > 0);
}
