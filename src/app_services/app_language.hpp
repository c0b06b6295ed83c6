#pragma once
// The language the application speaks: following the system, English or Italian. The choice is
// stored in the user defaults, read once at start to pick the translator, and a change takes
// effect at the next launch, for which the application relaunches itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QLocale>

#include "app_services/seams.hpp"
#include "app_services/user_defaults.hpp"

namespace varnelt {

class AppLanguage {
public:
    enum Case { system, english, italian };

    constexpr AppLanguage(Case value) : value_(value) {}  // NOLINT: used like the enumeration
    constexpr operator Case() const { return value_; }

    // "system", "en", "it"
    std::string_view text() const;
    static std::optional<AppLanguage> fromText(std::string_view text);
    static const std::vector<AppLanguage>& all();
    // The languages the application is localized into, in order: "en", "it".
    static const std::vector<std::string>& localizations();

    // "appLanguage": "en" and "it" give their case; anything else, or nothing, gives system.
    static AppLanguage stored(const UserDefaults& defaults);
    // Writes "appLanguage" and "AppleLanguages" (a list of that one code) for English and
    // Italian; removes both for system. The family's other applications read the same keys.
    static void apply(AppLanguage language, UserDefaults& defaults);

    // The localization the choice leads to: its own code, or for system the first of the
    // user's languages that is a localization or a regional variant of one ("it-CH" is "it");
    // "en" when none is.
    std::string target(const std::vector<std::string>& preferences) const;
    // Whether the choice changes the language running now.
    bool needsRelaunch(std::string_view running, const std::vector<std::string>& preferences) const;

    // The user's languages, in the system's order (QLocale::system().uiLanguages()).
    static std::vector<std::string> preferredLanguages();
    // The localization picked at start; "en" before start() ran.
    static std::string runningLanguage();
    // The locale dates are written in: the system's where it speaks the running language (its
    // order and region kept), else the running language's own.
    static QLocale locale();

    // Reads the stored choice, picks the localization and installs its translator (the
    // application's "varnelt_<code>.qm" from the "translations" folder beside the executable or
    // from the resources; English's holds only the singular and plural forms of counted texts)
    // and Qt's own, and makes locale() Qt's default.
    // Returns the code it picked, which is then the running language.
    static std::string start(QCoreApplication& application, const UserDefaults& defaults);

    // The argument a relaunched instance is started with: it may wait for the quitting one to
    // let the single-instance guard go.
    static constexpr std::string_view relaunchArgument = "--relaunched";

    // Starts a new instance of the application when it is about to quit, then asks it to quit.
    // Only one launch is ever armed: a second call replaces the first. When the quit has not
    // happened 0.5 seconds later (the user kept the application open), the launch is disarmed.
    static void relaunch(QuitRequest& quit, ProcessLauncher& launcher, Clock& clock);
    // With the application's own quit, the system's launcher and clock.
    static void relaunch();

private:
    Case value_;
};

}  // namespace varnelt
