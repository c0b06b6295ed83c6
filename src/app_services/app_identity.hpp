#pragma once
// Which family application runs: its names, folders, update feed and colours.
#include <filesystem>
#include <optional>
#include <string>

#include <QUrl>

namespace varnelt {

// A colour in the sRGB colour space, components from 0 to 1.
struct AppColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Components given as bytes over 255, opaque.
    static AppColor sRGB(int red, int green, int blue);
    static AppColor white() { return {1, 1, 1, 1}; }
    bool operator==(const AppColor&) const = default;
};

struct AppIdentity {
    std::string name;           // shown to the user, at the head of crash texts and reports
    std::string wordmark;       // the word after the family word in the wordmark
    std::string supportFolder;  // the application's folder under the data home
    QUrl feedURL;               // the update feed
    AppColor brandColor;
    AppColor splashColor;
    AppColor splashInk;

    static const AppIdentity& rename();
    static const AppIdentity& selects();
    static const AppIdentity& space();
    static const AppIdentity& credit();

    // dataHome()/supportFolder, where the application keeps its files.
    std::filesystem::path supportDirectory() const;
    // supportDirectory()/Beta: the diary and the crash watch's files. Creates nothing.
    std::filesystem::path betaFolder() const;

    bool operator==(const AppIdentity&) const = default;
};

// The family's web site; absent when the build's host does not form a URL.
const std::optional<QUrl>& websiteURL();

}  // namespace varnelt
