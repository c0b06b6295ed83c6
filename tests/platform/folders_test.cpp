/*
 * Checks how the home and the data, state, cache and config folders follow from the environment
 * and the account entry. A non-empty CFFIXED_USER_HOME decides everything; otherwise an absolute
 * XDG variable sets its own folder, and the rest lie below the home from the password database.
 * The fixture starts each test with these variables unset.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

using namespace varnelt;

namespace {

// Sets or clears the variables the folders depend on and puts them back afterwards.
class FolderEnv : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            // The value is copied before it is unset, because the pointer from getenv need not
            // stay valid after that. A variable that was unset is kept apart from one that was
            // empty.
            saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(n);
        }
    }
    void TearDown() override {
        for (const auto& [n, v] : saved_) {
            if (v) ::setenv(n, v->c_str(), 1);
            else ::unsetenv(n);
        }
    }
    static void set(const char* name, const char* value) { ::setenv(name, value, 1); }

    // A variable that is set by a test but not listed here would leak into the tests after it.
    static constexpr const char* names[] = {"CFFIXED_USER_HOME", "HOME",           "XDG_DATA_HOME",
                                            "XDG_STATE_HOME",    "XDG_CACHE_HOME", "XDG_CONFIG_HOME"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(FolderEnv, fixedHomeOverridesHomeAndTheXDGVariables) {
    set("CFFIXED_USER_HOME", "/tmp/fixed home");
    set("HOME", "/home/someone");
    set("XDG_DATA_HOME", "/elsewhere/data");
    set("XDG_STATE_HOME", "/elsewhere/state");
    set("XDG_CACHE_HOME", "/elsewhere/cache");
    set("XDG_CONFIG_HOME", "/elsewhere/config");
    EXPECT_EQ(folders::home(), "/tmp/fixed home");
    EXPECT_EQ(folders::dataHome(), "/tmp/fixed home/.local/share");
    EXPECT_EQ(folders::stateHome(), "/tmp/fixed home/.local/state");
    EXPECT_EQ(folders::cacheHome(), "/tmp/fixed home/.cache");
    EXPECT_EQ(folders::configHome(), "/tmp/fixed home/.config");
}

TEST_F(FolderEnv, usesAbsoluteXDGVariablesWhenTheHomeIsNotFixed) {
    set("CFFIXED_USER_HOME", "");  // empty counts as unset
    set("HOME", "/home/someone");
    set("XDG_DATA_HOME", "/elsewhere/data");
    set("XDG_STATE_HOME", "relative/state");  // not absolute: ignored
    set("XDG_CACHE_HOME", "");
    set("XDG_CONFIG_HOME", "/elsewhere/config");
    // Copied into a path at once, as a later getpwuid may overwrite the entry it returned.
    const std::filesystem::path real = ::getpwuid(::getuid())->pw_dir;
    EXPECT_EQ(folders::home(), real);
    EXPECT_EQ(folders::dataHome(), "/elsewhere/data");
    EXPECT_EQ(folders::stateHome(), real / ".local/state");
    EXPECT_EQ(folders::cacheHome(), real / ".cache");
    EXPECT_EQ(folders::configHome(), "/elsewhere/config");
}

TEST_F(FolderEnv, takesTheRealHomeFromThePasswordDatabaseBeforeHOME) {
    set("HOME", "/home/someone-else");
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(folders::home(), pw->pw_dir);
    // The XDG variables are unset here, so this is the default below the real home.
    EXPECT_EQ(folders::dataHome(), std::filesystem::path(pw->pw_dir) / ".local/share");
}

TEST_F(FolderEnv, theAccountEntryGivesTheHomeAndTheFullName) {
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    auto entry = folders::account();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->home, pw->pw_dir);
    const std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
    // The account's comment field can hold several parts separated by commas. From "Test User,Room
    // 1" the name may be "Test User" but must not run on past the comma.
    EXPECT_EQ(entry->fullName.find(','), std::string::npos);
    EXPECT_EQ(gecos.rfind(entry->fullName, 0) == 0 || gecos.find(entry->fullName) != std::string::npos, true);
}
