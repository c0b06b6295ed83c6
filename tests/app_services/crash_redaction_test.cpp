/*
 * Pins down what crash texts look like after redaction: home folders become ~, mounts and document
 * paths shrink to an ellipsis, and host and personal names become <Mac>. filtered() first turns
 * raw homes and names into a context, with unusable entries dropped and the longest first.
 * redact() applies that context to a whole text, while redactPath() shortens a single path without
 * one. The text and path cases are table rows, so a new rule can be covered by adding a row.
 */
#include "app_services/crash_redaction.hpp"

#include <gtest/gtest.h>

#include "vocabulary/family_env.hpp"

using namespace varnelt;

TEST(CrashRedaction, hostileTextsLoseTheUserTheirFilesAndTheMachine) {
    // The homes hold a trailing slash, characters with a meaning in regular expressions, the \E
    // that ends a quoted section there, and a bare / that would match nearly every path if it were
    // kept.
    const auto context =
        CrashRedaction::filtered({"/home/ann/", "/Users/someone", "/srv/we(ird)+home\\E.x", "/"},
                                 {"Ann Example", "annbox", "annbox.local", "localhost", "Al", "Studio \"Ann\"\nTwo"});
    struct Case {
        const char* name;
        // One input holds bytes that are not valid UTF-8. Its literal is split after \xFE because
        // the f of "file" would otherwise be read as another hex digit.
        std::string input;
        std::string expected;
    };
    // Folders directly under /Users and /home count as homes even when the context does not list
    // them, as someone2, anna and bob show, while Shared is left alone. /rootkit stays because
    // /root must end at a boundary. A mount path runs on across spaces up to a line feed or a
    // quote, so in the /mnt/backup row the space before the quote goes too.
    const Case cases[] = {
        {"shared folder stays, user folder goes", "/Users/Shared/x and /Users/someone/Pictures",
         "/Users/Shared/x and ~/Pictures"},
        {"a longer user name than the home", "/Users/someone2/x", "~/x"},
        {"system bundle path stays", R"("path" : "/Applications/Tool.app/Contents/MacOS/Tool")",
         R"("path" : "/Applications/Tool.app/Contents/MacOS/Tool")"},
        {"bundle in Downloads keeps the bundle", R"("path":"/Users/someone/Downloads/Tool.app/Contents/MacOS/Tool")",
         "\"path\":\"\u2026/Tool.app/Contents/MacOS/Tool\""},
        {"document keeps its name", R"("procPath" : "~/Documents/photo.jpg")", "\"procPath\" : \"\u2026/photo.jpg\""},
        {"relative path stays", R"("path":"relative/x")", R"("path":"relative/x")"},
        {"decoded files keep their kind", "Decoding: /Users/someone/IMG_0001.CR3\nDecoding: /tmp/README\nDecoding: /x/",
         "Decoding: *.CR3\nDecoding: *\nDecoding: *"},
        {"identifiers emptied", R"("crashReporterKey" : "ABC-123", "bootSessionUUID":"X")",
         R"("crashReporterKey" : "", "bootSessionUUID":"")"},
        {"linux homes, one a prefix of another", "/home/ann/x /home/anna/y /home/ann\t/home/ann\"", "~/x ~/y ~\t~\""},
        {"root's home but not a longer name", "/root/.config and /rootkit/x and /root",
         "~/.config and /rootkit/x and ~"},
        {"volumes and mounts", "/media/ann/CARD/DCIM\n/run/media/ann/SD card\n/mnt/backup \"x\"\n/Volumes/Card/DCIM\"",
         "/media/\u2026\n/run/media/\u2026\n/mnt/\u2026\"x\"\n/Volumes/\u2026\""},
        {"escaped slashes", R"(\/home\/ann\/x.jpg in \/usr\/lib)", "~/x.jpg in /usr/lib"},
        {"pattern characters and \\E in a home", "/srv/we(ird)+home\\E.x/file and /srv/weird+home",
         "~/file and /srv/weird+home"},
        {"host and full names, not localhost or short names", "on annbox.local by Ann Example; localhost; Al; annbox",
         "on <Mac> by <Mac>; localhost; Al; <Mac>"},
        {"a name with quotes and a line feed", "by Studio \"Ann\"\nTwo.", "by <Mac>."},
        {"invalid UTF-8",
         "/home/ann/\xFF\xFE"
         "file \xC3",
         "~/\uFFFD\uFFFDfile \uFFFD"},
        {"newlines end a mount", "/mnt/a\n/home/bob", "/mnt/\u2026\n~"},
        {"nothing to hide", "Signal: SIGSEGV\n0   libc.so.6  0x7f00", "Signal: SIGSEGV\n0   libc.so.6  0x7f00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CrashRedaction::redact(c.input, context), c.expected);
    }
}

TEST(CrashRedaction, theContextListsAreFilteredAndLongestFirst) {
    auto context = CrashRedaction::filtered({"/h", "/home/ann/", "/home/ann", "/", "/home/annabel"},
                                            {"localhost", "Al", "box", "box.local", "box"});
    // /home/ann/ and /home/ann become one entry once the slash is cut, and / is dropped. Longest
    // first lets box.local be replaced as a whole before box could leave ".local" behind. Three
    // letters are enough for a name to stay, two are not.
    EXPECT_EQ(context.homes, (std::vector<std::string>{"/home/annabel", "/home/ann", "/h"}));
    EXPECT_EQ(context.names, (std::vector<std::string>{"box.local", "box"}));

    test::FamilyHome home;
    // This context comes from the running machine, so only what holds anywhere is checked: the
    // test's home is in, localhost is out, and lengths do not rise along the list.
    auto live = CrashRedaction::context();
    EXPECT_NE(std::find(live.homes.begin(), live.homes.end(), (home.dir / "home").string()), live.homes.end());
    EXPECT_EQ(std::find(live.names.begin(), live.names.end(), "localhost"), live.names.end());
    for (std::size_t i = 1; i < live.homes.size(); ++i) EXPECT_GE(live.homes[i - 1].size(), live.homes[i].size());
}

TEST(CrashRedaction, pathsKeepSystemPrefixesAndBundles) {
    // Of nested bundles the innermost is kept, so ~/x/A.app/B.app/Contents/C starts again at
    // B.app. /opt is not a kept prefix, so only the file name remains there. Relative and empty
    // paths pass unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/lib/libc.so.6", "/usr/lib/libc.so.6"},
        {"/opt/varnelt/bin/varnelt", "\u2026/varnelt"},
        {"~/x/A.app/B.app/Contents/C", "\u2026/B.app/Contents/C"},
        {"/", "\u2026/"},
        {"", ""},
        {"photo.jpg", "photo.jpg"},
    };
    for (auto [path, expected] : cases) EXPECT_EQ(CrashRedaction::redactPath(path), expected) << path;
}
