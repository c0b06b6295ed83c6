/*
 * Checks the link that carries a folder and two flags from one program to another: building and
 * parsing it, the limits on its path, the resolving of symbolic links, and the desktop entry that
 * declares its scheme. Most tests are tables of inputs with expected answers. The home folder and
 * the link reader are passed in as arguments, so those answers don't depend on the user or disk
 * running the test; the desktop entry test works through environment variables instead and changes
 * them for the whole process while it runs.
 */
#include "main_window/selects_link.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace varnelt {
namespace {

const QString home = QStringLiteral("/home/user");

// Strict mode makes a malformed text an invalid URL instead of quietly correcting it.
QUrl link(const char* text) { return QUrl(QString::fromUtf8(text), QUrl::StrictMode); }

TEST(SelectsLink, RoundTripKeepsTheItemsInOrder) {
    const SelectsLink sent(QUrl::fromLocalFile(QStringLiteral("/home/user/Shoot")), false, true);
    const QUrl url = sent.url();
    EXPECT_EQ(url.scheme(), "varnelt-selects");
    EXPECT_EQ(url.host(), "cartella");
    // The folder travels in the query, so the URL's own path stays empty.
    EXPECT_TRUE(url.path().isEmpty());
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], (std::pair{QStringLiteral("percorso"), QStringLiteral("/home/user/Shoot")}));
    EXPECT_EQ(items[1], (std::pair{QStringLiteral("viva"), QStringLiteral("0")}));
    EXPECT_EQ(items[2], (std::pair{QStringLiteral("sottocartelle"), QStringLiteral("1")}));
    // An optional compared with a plain value is equal only if it holds one, so a rejected link
    // fails here too.
    EXPECT_EQ(SelectsLink::parse(url, home), sent);

    // Names with the query's own delimiters and escapes, and a folder given with dot segments.
    const SelectsLink odd(QUrl::fromLocalFile(QStringLiteral("/home/user/./x/../A & B=100% #1 +x/Été ü")), true, false);
    // Building the link already cleans the folder: ./ and x/../ drop out and a closing slash is
    // added.
    EXPECT_EQ(odd.folder, QUrl::fromLocalFile(QStringLiteral("/home/user/A & B=100% #1 +x/Été ü/")))
        << odd.folder.toString().toStdString();
    // The URL goes through its fully encoded text, as it would when handed to another program. An
    // unescaped & or # would cut the folder's name short.
    const auto back = SelectsLink::parse(QUrl(odd.url().toString(QUrl::FullyEncoded), QUrl::StrictMode), home);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, odd);
}

TEST(SelectsLink, ParsingTable) {
    struct Case {
        const char* url;
        std::optional<std::pair<bool, bool>> flags;  // live, subfolders; none: rejected
    };
    // Scheme and host ignore case but the keys do not, so Percorso counts as a missing folder. A
    // missing viva means false and a missing sottocartelle means true; when present, only 1
    // switches a flag on, so yes gives false for both. The home itself, /media/user and /mnt are
    // refused while folders below them pass, and dot segments or a NUL reject the link rather than
    // being cleaned.
    const Case cases[] = {
        {"VARNELT-SELECTS://CARTELLA?percorso=/home/user/Shoot&viva=1&sottocartelle=0", std::pair{true, false}},
        {"varnelt-selects://cartella?Percorso=/home/user/Shoot&viva=1", std::nullopt},
        {"varnelt-selects://cartella?percorso=/home/user/Shoot&sottocartelle=1", std::pair{false, true}},
        {"varnelt-selects://cartella?percorso=/home/user/Shoot&viva=1", std::pair{true, true}},
        {"varnelt-selects://cartella?percorso=/home/user/Shoot&viva=yes&sottocartelle=yes", std::pair{false, false}},
        {"varnelt-selects://cartella?percorso=/home/user/Shoot&viva=true", std::pair{false, true}},
        {"varnelt-selects://cartella?percorso=/media/user/Card/DCIM", std::pair{false, true}},
        {"varnelt-selects://cartella?percorso=/run/media/user/Card", std::pair{false, true}},
        {"varnelt-selects://cartella?percorso=/mnt/backup/2026", std::pair{false, true}},
        {"varnelt-selects://cartella?percorso=/home/user", std::nullopt},
        {"varnelt-selects://cartella?percorso=/homes/x", std::nullopt},
        {"varnelt-selects://cartella?percorso=home/user/Shoot", std::nullopt},
        {"varnelt-selects://cartella?percorso=/home/user/../other", std::nullopt},
        {"varnelt-selects://cartella?percorso=/home/user/./Shoot", std::nullopt},
        {"varnelt-selects://cartella?percorso=/home/user/Shoot%00/x", std::nullopt},
        {"varnelt-selects://cartella?percorso=/media/other/Card", std::nullopt},
        {"varnelt-selects://cartella?percorso=/media/user", std::nullopt},
        {"varnelt-selects://cartella?percorso=/mnt", std::nullopt},
        {"varnelt-selects://cartella?percorso=", std::nullopt},
        {"varnelt-selects://cartella", std::nullopt},
        {"varnelt-selects://elsewhere?percorso=/home/user/Shoot", std::nullopt},
        {"https://cartella?percorso=/home/user/Shoot", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = SelectsLink::parse(link(c.url), home);
        // Stops the test on a mismatch, so that below a parsed link always has expected flags to
        // read.
        ASSERT_EQ(parsed.has_value(), c.flags.has_value()) << c.url;
        if (!parsed) continue;
        EXPECT_EQ(parsed->live, c.flags->first) << c.url;
        EXPECT_EQ(parsed->subfolders, c.flags->second) << c.url;
    }
}

TEST(SelectsLink, PathChecks) {
    // The prefix must end at a slash: /home/username/x begins with the text /home/user but lies in
    // another home.
    const std::pair<const char*, bool> allowed[] = {
        {"/home/user/Shoot", true}, {"/media/user/Card/DCIM", true}, {"/home/user", false},
        {"/homes/x", false},        {"/home/username/x", false},     {"/", false},
    };
    for (const auto& [path, expected] : allowed)
        EXPECT_EQ(SelectsLink::isAllowedPath(QString::fromUtf8(path), home), expected) << path;

    // The first component is compared whole, without regard to case or repeated slashes: //net//
    // matches, /network2 does not.
    const std::pair<const char*, bool> network[] = {
        {"/Net/server", true},      {"//net//", true},
        {"/var/automount/x", true}, {"/home", false},
        {"/network2", false},       {"/homes", false},
        {"/home/user", false},      {"/System/Volumes/Data/home/studio", false},
    };
    for (const auto& [path, expected] : network)
        EXPECT_EQ(SelectsLink::isNetworkPath(QString::fromUtf8(path)), expected) << path;

    // A path that does not exist is reported as automounted, so a caller must not take true as
    // proof of a mount.
    EXPECT_TRUE(SelectsLink::isAutomounted(QStringLiteral("/no/such/place/at/all")));
    QTemporaryDir here;
    EXPECT_FALSE(SelectsLink::isAutomounted(here.path()));
}

TEST(SelectsLink, ResolvesLinksAndDotSegments) {
    std::map<QString, QString> links{
        {QStringLiteral("/home/user/a"), QStringLiteral("b/c")},             // relative: beside the link
        {QStringLiteral("/home/user/abs"), QStringLiteral("/home/user/x")},  // absolute: from the root
        {QStringLiteral("/home/user/away"), QStringLiteral("/net/server")},
    };
    // Builds a chain of 33 links from loop0 to loop33, which is itself no link. Starting at loop1
    // follows 32 of them, starting at loop0 all 33, one on each side of the limit.
    for (int i = 0; i < 33; ++i)
        links[QStringLiteral("/home/user/loop%1").arg(i)] = QStringLiteral("loop%1").arg(i + 1);
    // Nothing means that the path is not a link, and the walk goes on with the next component.
    const auto readLink = [&links](const QString& path) -> std::optional<QString> {
        const auto found = links.find(path);
        return found == links.end() ? std::nullopt : std::optional(found->second);
    };
    const auto never = [](const QString&) { return false; };
    const auto resolved = [&](const char* path, const SelectsLink::Rejects& rejects) {
        return SelectsLink::resolvedPath(QString::fromUtf8(path), home, readLink, rejects);
    };
    EXPECT_EQ(resolved("/home/user/./s/../t", never), QStringLiteral("/home/user/t"));
    EXPECT_EQ(resolved("/home/user/a/d", never), QStringLiteral("/home/user/b/c/d"));
    EXPECT_EQ(resolved("/home/user/abs/y", never), QStringLiteral("/home/user/x/y"));
    // The link leads out to a network path, which is refused even though the given predicate
    // rejects nothing.
    EXPECT_EQ(resolved("/home/user/away/y", never), std::nullopt);
    EXPECT_EQ(resolved("relative/path", never), std::nullopt);
    EXPECT_EQ(resolved("/home/user/loop1", never), QStringLiteral("/home/user/loop33"));  // 32 hops
    EXPECT_EQ(resolved("/home/user/loop0", never), std::nullopt);                         // 33 hops
    // The final path would be /home/user/b/c/d, but the predicate is also asked about the folders
    // on the way, and b is enough to refuse it.
    EXPECT_EQ(resolved("/home/user/a/d", [](const QString& p) { return p == u"/home/user/b"; }), std::nullopt);

    // The system's own links.
    QTemporaryDir here;
    std::filesystem::create_symlink("target", (here.path() + QStringLiteral("/link")).toStdString());
    // The target comes back as written in the link, relative and unresolved; joining it to the
    // folder is the resolver's work.
    EXPECT_EQ(SelectsLink::readSymbolicLink(here.filePath(QStringLiteral("link"))), QStringLiteral("target"));
    EXPECT_EQ(SelectsLink::readSymbolicLink(here.path()), std::nullopt);
}

TEST(SelectsLink, DesktopEntryDeclaresTheScheme) {
    // The type must match as a whole entry of the list, in the plain MimeType key of the [Desktop
    // Entry] group. Spaces around the equals sign, letter case and a missing last semicolon do not
    // matter.
    const std::pair<const char*, bool> entries[] = {
        {"[Desktop Entry]\nName=Selects\nMimeType=image/jpeg;x-scheme-handler/varnelt-selects;\n", true},
        {"[Desktop Entry]\nMimeType = X-Scheme-Handler/Varnelt-Selects\n", true},
        {"[Desktop Entry]\nMimeType=x-scheme-handler/varnelt-selectsx;\n", false},
        {"[Desktop Entry]\nMimeType[it]=x-scheme-handler/varnelt-selects;\n", false},
        {"[Desktop Action open]\nMimeType=x-scheme-handler/varnelt-selects;\n", false},
        {"MimeType=x-scheme-handler/varnelt-selects;\n", false},
        {"", false},
    };
    for (const auto& [text, expected] : entries)
        EXPECT_EQ(SelectsLink::declaresScheme(QByteArrayView(text)), expected) << text;

    // Looked up in the user's data folder first, then in the system's.
    QTemporaryDir here;
    const std::filesystem::path root = here.path().toStdString();
    for (const char* folder : {"user/applications", "system/applications"})
        std::filesystem::create_directories(root / folder);
    std::ofstream(root / "system/applications/com.varnelt.selects.desktop")
        << "[Desktop Entry]\nMimeType=x-scheme-handler/varnelt-selects;\n";
    const char* savedHome = std::getenv("CFFIXED_USER_HOME");
    // Copied because changing the environment may invalidate the pointer from getenv. Afterwards
    // the pointer serves only to tell whether the variable was set.
    const std::string restoreHome = savedHome ? savedHome : "";
    unsetenv("CFFIXED_USER_HOME");
    setenv("XDG_DATA_HOME", (root / "user").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
    EXPECT_TRUE(SelectsLink::appDeclaresScheme());
    EXPECT_FALSE(SelectsLink::appDeclaresScheme(QStringLiteral("other.desktop")));
    // A name with path segments finds nothing, although a file of that name exists in the system
    // folder.
    EXPECT_FALSE(SelectsLink::appDeclaresScheme(QStringLiteral("../system/applications/com.varnelt.selects.desktop")));
    // The user's entry hides the system's one: the first file found decides, even when it lacks
    // the scheme.
    std::ofstream(root / "user/applications/com.varnelt.selects.desktop") << "[Desktop Entry]\nMimeType=image/jpeg;\n";
    EXPECT_FALSE(SelectsLink::appDeclaresScheme());
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
    if (savedHome) setenv("CFFIXED_USER_HOME", restoreHome.c_str(), 1);
}

}  // namespace
}  // namespace varnelt
