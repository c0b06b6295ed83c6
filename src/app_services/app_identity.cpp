/*
 * Builds the fixed identities of the family's applications and derives their folders and web
 * addresses from them. Each accessor passes its texts and colours through make(), which joins the
 * feed path to the build's web host, and keeps the result in a function-local static. Callers
 * therefore share one constant object, built on first use. The folder methods only join paths
 * under the data home.
 */
#include "app_services/app_identity.hpp"

#include <cstdlib>

#include "app_services/build_info.hpp"
#include "platform/folders.hpp"

namespace varnelt {

namespace {

// Strict parsing refuses malformed addresses instead of repairing them, and the separate host
// check catches an address that parses but names no host. Either failure ends the process at the
// first use of that identity.
AppIdentity make(std::string name, std::string wordmark, const char* feedPath, AppColor brand, AppColor splash,
                 AppColor ink) {
    QUrl feed(QStringLiteral("https://") + QString::fromUtf8(buildInfo::webHost) + QString::fromUtf8(feedPath),
              QUrl::StrictMode);
    // The four feeds are fixed texts of the build: one that is no URL is a broken build.
    if (!feed.isValid() || feed.host().isEmpty()) std::abort();
    // Copied before the return moves name away; the support folder thus has the same text as the
    // shown name, and changing that name also moves where files are looked for.
    std::string folder = name;
    return {std::move(name), std::move(wordmark), std::move(folder), feed, brand, splash, ink};
}

}  // namespace

// Dividing by 255.0 keeps the fraction that integer division would lose: 0x0E is 14, giving about
// 0.055. Values outside 0 to 255 are not clamped.
AppColor AppColor::sRGB(int red, int green, int blue) { return {red / 255.0, green / 255.0, blue / 255.0, 1}; }

const AppIdentity& AppIdentity::rename() {
    static const AppIdentity identity =
        make("Varnelt Rename", "rename", "/download/appcast.xml", AppColor::sRGB(0x0E, 0x9E, 0x8A),
             AppColor::sRGB(0x0E, 0x9E, 0x8A), AppColor::white());
    return identity;
}

const AppIdentity& AppIdentity::selects() {
    static const AppIdentity identity =
        make("Varnelt Selects", "selects", "/download/selects/appcast.xml", AppColor::sRGB(0x7B, 0x12, 0xC6),
             AppColor::sRGB(0x7B, 0x12, 0xC6), AppColor::white());
    return identity;
}

const AppIdentity& AppIdentity::space() {
    static const AppIdentity identity = make("Varnelt Space", "space", "/download/space/appcast.xml", AppColor::white(),
                                             AppColor::white(), AppColor::sRGB(0x1C, 0x1C, 0x1E));
    return identity;
}

const AppIdentity& AppIdentity::credit() {
    static const AppIdentity identity =
        make("Varnelt Rivodi", "credit", "/download/credit/appcast.xml", AppColor::sRGB(0xB0, 0x76, 0x0A),
             AppColor::sRGB(0xB0, 0x76, 0x0A), AppColor::white());
    return identity;
}

std::filesystem::path AppIdentity::supportDirectory() const { return folders::dataHome() / supportFolder; }

std::filesystem::path AppIdentity::betaFolder() const { return supportDirectory() / "Beta"; }

// The address is worked out once and kept, including an absent result. Unlike a bad feed in
// make(), a bad host here leaves the process running, so callers must test for a value.
const std::optional<QUrl>& websiteURL() {
    static const std::optional<QUrl> url = []() -> std::optional<QUrl> {
        QUrl u(QStringLiteral("https://") + QString::fromUtf8(buildInfo::webHost) + QStringLiteral("/"),
               QUrl::StrictMode);
        if (!u.isValid() || u.host().isEmpty()) return std::nullopt;
        return u;
    }();
    return url;
}

}  // namespace varnelt
