/*
 * Checks where the shared data folder lies, depending on two environment variables, and how path
 * texts are normalised and split at their extension. The variables are set through scoped objects,
 * so each setting belongs to one test.
 */
#include "vocabulary/casa_comune.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "vocabulary/family_env.hpp"

namespace varnelt {
namespace {

using test::ScopedEnv;

TEST(CasaComune, takesTheHomeFromCFFixedUserHomeAndIgnoresXDG) {
    test::TempDir dir;
    ScopedEnv home("CFFIXED_USER_HOME", dir.path().string());
    ScopedEnv xdg("XDG_DATA_HOME", "/somewhere/else");
    EXPECT_EQ(CasaComune::casaUtente(), dir.path());
    // The folder is built below the given home, so the XDG value set above has no effect.
    EXPECT_EQ(CasaComune::cartella(), dir.path() / ".local/share/Varnelt");
    EXPECT_FALSE(std::filesystem::exists(CasaComune::cartella())) << "nothing is created";
}

TEST(CasaComune, ignoresAnEmptyCFFixedUserHome) {
    ScopedEnv home("CFFIXED_USER_HOME", "");
    // With the first variable empty, XDG_DATA_HOME decides, and Varnelt is added to it directly,
    // without .local/share.
    ScopedEnv xdg("XDG_DATA_HOME", "/data/of/user");
    EXPECT_NE(CasaComune::casaUtente(), std::filesystem::path());
    EXPECT_EQ(CasaComune::cartella(), std::filesystem::path("/data/of/user/Varnelt"));
}

TEST(FamilyPaths, standardizeDotComponentsAndTrailingSlashes) {
    EXPECT_EQ(standardizedPath("/a/./b/../c.jpg"), "/a/c.jpg");
    EXPECT_EQ(standardizedPath("/a/b/"), "/a/b");
    EXPECT_EQ(standardizedPath("/"), "/");
    EXPECT_EQ(standardizedPath(""), "");
}

TEST(FamilyPaths, takeTheExtensionOfTheLastComponentOnly) {
    struct Case {
        const char* path;
        const char* extension;
        const char* without;
    };
    // A dot counts only between a name and an extension: the one in the folder "/p.d", a leading
    // one and a trailing one yield none, and the path then stays whole.
    const Case cases[] = {
        {"/p/IMG_0001.CR3", "CR3", "/p/IMG_0001"},
        {"/p/IMG_0001.CR3.xmp", "xmp", "/p/IMG_0001.CR3"},
        {"/p.d/notes", "", "/p.d/notes"},
        {"/p/.xmp", "", "/p/.xmp"},
        {"/p/name.", "", "/p/name."},
        {"a.b.json", "json", "a.b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(deletingPathExtension(c.path), c.without) << c.path;
    }
}

}  // namespace
}  // namespace varnelt
