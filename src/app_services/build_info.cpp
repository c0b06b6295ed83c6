/*
 * Combines the constants written at build time with this application's feed URL into one map; an
 * empty constant still gets its key, with an empty text.
 */
#include "app_services/build_info.hpp"

#include "app_services/app_identity.hpp"

namespace varnelt::buildInfo {

QVariantMap info() {
    QVariantMap map;
    map.insert(QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(version));
    map.insert(QStringLiteral("CFBundleVersion"), QString::fromUtf8(buildNumber));
    map.insert(QStringLiteral("VarneltCommit"), QString::fromUtf8(commit));
    map.insert(QStringLiteral("FeedURL"), AppIdentity::credit().feedURL.toString());
    return map;
}

}  // namespace varnelt::buildInfo
