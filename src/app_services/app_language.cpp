#include "app_services/app_language.hpp"

#include <memory>
#include <mutex>

#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/unicode.hpp"

// The compiled translations live in this module's resources, registered before the first load.
static void initTranslationResources() { Q_INIT_RESOURCE(varnelt_translations); }

namespace varnelt {

namespace {

std::mutex runningMutex;
std::string running = "en";

// The one armed relaunch of the process.
struct ArmedRelaunch {
    std::uint64_t generation = 0;  // which call armed it
    QuitRequest* quit = nullptr;
    std::uint64_t observer = 0;
    std::unique_ptr<Timer> disarm;
};
ArmedRelaunch armed;
std::uint64_t generations = 0;

void removeObserver() {
    if (armed.quit) armed.quit->removeObserver(armed.observer);
    armed.quit = nullptr;
    armed.observer = 0;
}

void disarm() {
    removeObserver();
    armed.disarm.reset();
}

// "it_CH", "IT-ch" and "it" all name the language "it".
std::string languagePart(std::string_view code) {
    std::string lower = unicode::lowercased(code);
    auto cut = lower.find_first_of("-_");
    return cut == std::string::npos ? lower : lower.substr(0, cut);
}

}  // namespace

std::string_view AppLanguage::text() const {
    switch (value_) {
    case system: return "system";
    case english: return "en";
    case italian: return "it";
    }
    return "system";
}

std::optional<AppLanguage> AppLanguage::fromText(std::string_view value) {
    for (AppLanguage language : all())
        if (language.text() == value) return language;
    return std::nullopt;
}

const std::vector<AppLanguage>& AppLanguage::all() {
    static const std::vector<AppLanguage> cases{system, english, italian};
    return cases;
}

const std::vector<std::string>& AppLanguage::localizations() {
    static const std::vector<std::string> codes{"en", "it"};
    return codes;
}

AppLanguage AppLanguage::stored(const UserDefaults& defaults) {
    auto value = defaults.stringValue(QStringLiteral("appLanguage"));
    if (!value) return system;
    if (*value == QLatin1String("en")) return english;
    if (*value == QLatin1String("it")) return italian;
    return system;
}

void AppLanguage::apply(AppLanguage language, UserDefaults& defaults) {
    if (language == system) {
        defaults.remove(QStringLiteral("appLanguage"));
        defaults.remove(QStringLiteral("AppleLanguages"));
        return;
    }
    QString code = QString::fromUtf8(language.text().data(), static_cast<qsizetype>(language.text().size()));
    defaults.setValue(QStringLiteral("appLanguage"), code);
    defaults.setValue(QStringLiteral("AppleLanguages"), QStringList{code});
}

std::string AppLanguage::target(const std::vector<std::string>& preferences) const {
    if (value_ != system) return std::string(text());
    for (const auto& preference : preferences) {
        std::string language = languagePart(preference);
        for (const auto& code : localizations())
            if (language == code) return code;
    }
    return "en";
}

bool AppLanguage::needsRelaunch(std::string_view runningCode, const std::vector<std::string>& preferences) const {
    return target(preferences) != runningCode;
}

std::vector<std::string> AppLanguage::preferredLanguages() {
    std::vector<std::string> out;
    for (const QString& language : QLocale::system().uiLanguages()) out.push_back(language.toStdString());
    return out;
}

std::string AppLanguage::runningLanguage() {
    std::lock_guard lock(runningMutex);
    return running;
}

QLocale AppLanguage::locale() {
    const QLocale system = QLocale::system();
    const QLocale running(QString::fromStdString(runningLanguage()));
    return running.language() == system.language() ? system : running;
}

std::string AppLanguage::start(QCoreApplication& application, const UserDefaults& defaults) {
    const std::string code = stored(defaults).target(preferredLanguages());
    initTranslationResources();
    // English has a catalogue too: the singular and plural of its counted texts come from there.
    auto* translator = new QTranslator(&application);
    const QString name = QStringLiteral("varnelt_") + QString::fromStdString(code);
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    // A missing translation leaves the English texts; the choice still stands, so that the
    // settings do not ask for a relaunch at every visit.
    if (!(translator->load(name, beside) || translator->load(name, QStringLiteral(":/i18n"))) ||
        !QCoreApplication::installTranslator(translator))
        delete translator;
    if (code != "en") {
        // Qt's own texts (a field's context menu, the file dialog, standard buttons) from the
        // system's Qt translations, where they are installed.
        auto* qtTexts = new QTranslator(&application);
        if (!qtTexts->load(QStringLiteral("qtbase_") + QString::fromStdString(code),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
            !QCoreApplication::installTranslator(qtTexts))
            delete qtTexts;
    }
    {
        std::lock_guard lock(runningMutex);
        running = code;
    }
    // Qt's own dates, numbers and file types (the file dialog's among them) follow the running
    // language, not the system's.
    QLocale::setDefault(locale());
    return code;
}

void AppLanguage::relaunch(QuitRequest& quit, ProcessLauncher& launcher, Clock& clock) {
    disarm();
    const std::uint64_t generation = ++generations;
    const std::string executable = QCoreApplication::applicationFilePath().toStdString();
    armed.generation = generation;
    armed.quit = &quit;
    armed.observer = quit.observeAboutToQuit([&launcher, executable, generation] {
        if (armed.generation != generation || !armed.quit) return;
        disarm();
        launcher.startDetached(executable, {std::string(relaunchArgument)});
    });
    quit.requestQuit();
    if (armed.generation == generation && armed.quit) {
        armed.disarm = clock.schedule(std::chrono::milliseconds(500), false, [generation] {
            // The timer that is firing stays until the next call replaces it.
            if (armed.generation == generation) removeObserver();
        });
    }
}

void AppLanguage::relaunch() { relaunch(QuitRequest::application(), ProcessLauncher::system(), Clock::system()); }

}  // namespace varnelt
