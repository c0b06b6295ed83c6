#pragma once
// Which build runs: version, build number and source commit, read from an Info map, so that
// every report, crash payload and screen names the build the same way.
#include <optional>
#include <string>

#include <QVariantMap>

namespace varnelt {

struct BuildStamp {
    std::string version = "?";          // "CFBundleShortVersionString"
    std::string build = "?";            // "CFBundleVersion"
    std::optional<std::string> commit;  // "VarneltCommit"

    // The stamp of this build's Info map (buildInfo::info()).
    static const BuildStamp& current();
    // A value counts when it is a text that is not empty after trimming and is no unexpanded
    // build setting ("$(...)").
    static BuildStamp fromInfo(const QVariantMap& info);

    // The build and, when there is one, " · " and the commit: "212 · 3f9c2ab".
    std::string buildLabel() const;

    bool operator==(const BuildStamp&) const = default;
};

}  // namespace varnelt
