/*
 * Turns an Info map into the stamp that names the running build. stampValue() filters each entry;
 * an unusable one becomes "?" for version and build but leaves the commit absent, so the label
 * then shows the build alone.
 */
#include "app_services/build_stamp.hpp"

#include "app_services/build_info.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace {

std::optional<std::string> stampValue(const QVariantMap& info, const char* key) {
    QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    std::string text = value.toString().toStdString();
    std::string_view trimmed = unicode::trimWhiteSpaceAndNewlines(text);
    if (trimmed.empty() || trimmed.starts_with("$(")) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

const BuildStamp& BuildStamp::current() {
    // Made on the first call and kept until the process ends, so later calls do not read the map
    // again.
    static const BuildStamp stamp = fromInfo(buildInfo::info());
    return stamp;
}

BuildStamp BuildStamp::fromInfo(const QVariantMap& info) {
    BuildStamp stamp;
    stamp.version = stampValue(info, "CFBundleShortVersionString").value_or("?");
    stamp.build = stampValue(info, "CFBundleVersion").value_or("?");
    stamp.commit = stampValue(info, "VarneltCommit");
    return stamp;
}

std::string BuildStamp::buildLabel() const {
    if (!commit) return build;
    return build + " \u00B7 " + *commit;
}

}  // namespace varnelt
