/*
 * Pins down what the four app identities carry and where the beta folder lies. The first test
 * walks a table of expected values; the second checks the folder's path under the fixture's home,
 * and the website address.
 */
#include "app_services/app_identity.hpp"

#include <gtest/gtest.h>

#include "app_services/build_info.hpp"
#include "vocabulary/family_env.hpp"

using namespace varnelt;

TEST(AppIdentity, theFourIdentitiesCarryTheirNamesFeedsAndColours) {
    struct Case {
        // A reference, so the checks read the shared identity itself and not a copy.
        const AppIdentity& identity;
        const char* name;
        const char* wordmark;
        const char* feedPath;
        AppColor brand;
        AppColor ink;
    };
    const AppColor white = AppColor::white();
    const Case cases[] = {
        {AppIdentity::rename(), "Varnelt Rename", "rename", "/download/appcast.xml", AppColor::sRGB(14, 158, 138),
         white},
        {AppIdentity::selects(), "Varnelt Selects", "selects", "/download/selects/appcast.xml",
         AppColor::sRGB(123, 18, 198), white},
        {AppIdentity::space(), "Varnelt Space", "space", "/download/space/appcast.xml", white,
         AppColor::sRGB(28, 28, 30)},
        {AppIdentity::credit(), "Varnelt Rivodi", "credit", "/download/credit/appcast.xml",
         AppColor::sRGB(176, 118, 10), white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.identity.name, c.name);
        EXPECT_EQ(c.identity.supportFolder, c.name);
        EXPECT_EQ(c.identity.wordmark, c.wordmark);
        EXPECT_EQ(c.identity.feedURL.scheme(), "https");
        EXPECT_EQ(c.identity.feedURL.host().toStdString(), buildInfo::webHost);
        EXPECT_EQ(c.identity.feedURL.path().toStdString(), c.feedPath);
        EXPECT_EQ(c.identity.brandColor, c.brand);
        // The splash takes the brand colour as its ground, so only the ink needs its own column:
        // white on three of them, near black on the white one.
        EXPECT_EQ(c.identity.splashColor, c.brand);
        EXPECT_EQ(c.identity.splashInk, c.ink);
    }
    // The table builds its expected colours with the same sRGB call, so this line fixes the scale
    // itself: 118 of 255 is stored as about 0.463.
    EXPECT_DOUBLE_EQ(AppIdentity::credit().brandColor.green, 118 / 255.0);
    EXPECT_EQ(&AppIdentity::credit(), &AppIdentity::credit());  // made once
}

TEST(AppIdentity, theBetaFolderLiesInTheSupportFolderOfTheDataHome) {
    test::FamilyHome home;
    EXPECT_EQ(AppIdentity::credit().betaFolder(), home.dir.path() / "home/.local/share/Varnelt Rivodi/Beta");
    EXPECT_FALSE(std::filesystem::exists(AppIdentity::credit().betaFolder()));  // nothing is made
    // ASSERT ends the test on an empty optional, which the next line would dereference.
    ASSERT_TRUE(websiteURL().has_value());
    EXPECT_EQ(websiteURL()->toString().toStdString(), std::string("https://") + buildInfo::webHost + "/");
}
