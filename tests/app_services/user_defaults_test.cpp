/*
 * Settings go in as variants, reach the file on sync, and are read back through a fresh store on
 * the same file and through jq, an independent reader. The typed reads are tried on the in-memory
 * store: a value of another type must come back as nothing, not converted. The rest covers a file
 * that can't be used, which must survive under another name while a new one takes its place, and
 * where the standard file lies.
 */
#include "app_services/user_defaults.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"

using namespace varnelt;

namespace {

// Covers the JSON types but null. One key has spaces and one a dot, so a store that took the dot
// for a path into nested objects would fail the checks.
QVariantMap sampleValues() {
    QVariantMap nested{{"x", 1.5}, {"on", false}};
    return {{"alwaysConfirm", true},
            {"count", 42},
            {"ratio", 0.25},
            {"activeProject", QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")},
            {"recentFolders", QStringList{"/photos/a", "/photos/b"}},
            {"NSWindow Frame main", QStringLiteral("0 0 800 600")},
            {"betaTermsAccepted.v2", QVariantMap{{"date", "2025-03-01T09:30:00Z"}, {"nested", nested}}}};
}

}  // namespace

TEST(UserDefaults, theSettingsFileKeepsEachJSONTypeAcrossAReload) {
    test::TempDir dir;
    const auto file = dir / "config/Varnelt Rivodi/settings.json";
    {
        FileUserDefaults defaults(file);
        const QVariantMap values = sampleValues();
        for (auto it = values.begin(); it != values.end(); ++it) defaults.setValue(it.key(), it.value());
        defaults.sync();
    }
    auto jq = [&](const std::string& filter) { return test::run("jq -c '" + filter + "' '" + file.string() + "'"); };
    EXPECT_EQ(jq("[.alwaysConfirm, .count, .ratio, .recentFolders, .\"betaTermsAccepted.v2\"] | map(type)"),
              "[\"boolean\",\"number\",\"number\",\"array\",\"object\"]\n");
    // jq -c prints members in the file's order, so this also fixes that the keys are written
    // sorted.
    EXPECT_EQ(jq(".\"betaTermsAccepted.v2\".nested"), "{\"on\":false,\"x\":1.5}\n");
    EXPECT_EQ(jq(".\"NSWindow Frame main\""), "\"0 0 800 600\"\n");

    FileUserDefaults again(file);
    EXPECT_EQ(again.boolValue("alwaysConfirm"), true);
    EXPECT_EQ(again.value("count").toLongLong(), 42);
    EXPECT_EQ(again.stringListValue("recentFolders"), (QStringList{"/photos/a", "/photos/b"}));
    auto terms = again.dictionaryValue("betaTermsAccepted.v2");
    ASSERT_TRUE(terms);
    // A variant converts readily, so only the type id shows that false came back as a bool and not
    // as a number or text.
    EXPECT_EQ(terms->value("nested").toMap().value("on").typeId(), QMetaType::Bool);
    again.remove("alwaysConfirm");
    again.sync();
    EXPECT_EQ(jq("has(\"alwaysConfirm\")"), "false\n");
}

TEST(UserDefaults, typedReadsRefuseValuesOfAnotherType) {
    // QVariant itself would turn the text "true" into a bool; the typed read must not. In the
    // mixed list, one number is enough to refuse the whole list.
    MemoryUserDefaults defaults(
        {{"text", "true"}, {"flag", true}, {"mixed", QVariantList{"a", 1}}, {"list", QVariantList{"a", "b"}}});
    EXPECT_EQ(defaults.boolValue("text"), std::nullopt);
    EXPECT_EQ(defaults.boolValue("flag"), true);
    EXPECT_EQ(defaults.stringValue("flag"), std::nullopt);
    EXPECT_EQ(defaults.stringListValue("mixed"), std::nullopt);
    EXPECT_EQ(defaults.stringListValue("list"), (QStringList{"a", "b"}));
    EXPECT_EQ(defaults.dictionaryValue("list"), std::nullopt);
    EXPECT_EQ(defaults.boolValue("missing"), std::nullopt);
}

TEST(UserDefaults, aSettingsFileThatIsNoJSONObjectIsMovedAsideAndNotLost) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    // In turn: valid JSON that isn't an object, an object cut short, and bytes that aren't UTF-8.
    for (const char* bad : {"[1, 2]", "{\"a\": tru", "\xFF\xFE"}) {
        SCOPED_TRACE(bad);
        test::writeText(file, bad);
        {
            FileUserDefaults defaults(file);
            EXPECT_TRUE(defaults.keys().isEmpty());
            defaults.setValue("appLanguage", "it");
            defaults.sync();
        }
        EXPECT_EQ(test::readText(dir / "settings.damaged.json"), bad);
        EXPECT_EQ(FileUserDefaults(file).stringValue("appLanguage"), QStringLiteral("it"));
        // Without this the next turn could find the file of the turn before.
        std::filesystem::remove(dir / "settings.damaged.json");
    }
}

TEST(UserDefaults, theStandardFileLiesInTheConfigHome) {
    test::FamilyHome home;
    EXPECT_EQ(FileUserDefaults::standardFile(), home.dir / "home/.config/Varnelt Rivodi/settings.json");
}
