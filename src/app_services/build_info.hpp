#pragma once
// What the build knows about itself: the values written at build time (cmake/build_info.cmake)
// and the Info map made of them, which the build stamp reads.
#include <QVariantMap>

namespace varnelt::buildInfo {

extern const char* const version;      // the project's version, "0.1.0"
extern const char* const buildNumber;  // VARNELT_BUILD_NUMBER
extern const char* const commit;       // short commit of the source tree, empty outside a checkout
extern const char* const webHost;      // the family's web host
extern const char* const crashEndpoint;
extern const char* const feedbackAddress;

// "CFBundleShortVersionString", "CFBundleVersion", "VarneltCommit" and "FeedURL" (the update
// feed of this application).
QVariantMap info();

}  // namespace varnelt::buildInfo
