/*
 * Runs the reporting side of a session: it detects a sudden quit of the previous run, keeps the
 * diary and builds and delivers reports. start arms the crash watch and picks up an earlier crash,
 * and quit closes the watch again. In between, report copies the current crash, context and diary
 * into a BetaReport, which goes to mail or save. forget clears the crash and context so that later
 * reports do not carry them.
 */
#include "app_services/beta_reporter.hpp"

#include <QCoreApplication>

#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_services/build_info.hpp"
#include "app_services/private_files.hpp"
#include "platform/folders.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

namespace {

std::filesystem::path reporterFolder(const AppIdentity& identity, const std::optional<std::filesystem::path>& folder) {
    return folder ? *folder : identity.betaFolder();
}

// The first `count` characters (grapheme clusters) of the text.
std::string prefixCharacters(const std::string& text, std::size_t count) {
    auto bounds = unicode::graphemeBoundaries(text);
    // A text of n characters has n + 1 boundaries, counting its start and its end, so 3 characters
    // with a count of 3 come back whole. Cutting at a boundary never splits a cluster.
    if (bounds.size() <= count + 1) return text;
    return text.substr(0, bounds[count]);
}

void removeOlderThanADay(const std::filesystem::path& folder, Instant now) {
    std::error_code error;
    // A folder that cannot be opened gives the end iterator and an error, so the loop does not
    // run.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // lstat does not follow symbolic links, so links are passed over like folders, and only
        // regular files are removed.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - std::chrono::system_clock::from_time_t(st.st_mtime) > std::chrono::hours(24)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace

BetaReporter::Services BetaReporter::standardServices(Presenter& presenter) {
    // Services holds plain pointers to these two, so they are static and live on after this call.
    static XdgEmailMailer mailer(ProcessLauncher::system());
    static XdgUrlOpener opener(ProcessLauncher::system());
    Services services;
    services.clock = &Clock::system();
    services.environment = processEnvironment();
    services.mailer = &mailer;
    services.urlOpener = &opener;
    services.presenter = &presenter;
    std::error_code error;
    services.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return services;
}

// Members are initialised in the order the class declares them, so folder_ must be declared before
// diary_ and watch_, and services_ before queue_. The clock is dereferenced here and must not be
// null. A given folder also holds the crash queue, which keeps such an instance apart from the
// default one.
BetaReporter::BetaReporter(const AppIdentity& identity, std::optional<std::filesystem::path> folder, Services services)
    : identity_(identity),
      services_(std::move(services)),
      usesDefaultDirectory_(!folder),
      folder_(reporterFolder(identity, folder)),
      diary_(folder_ / "Diary.log"),
      watch_(folder_, ::getpid()),
      queue_(folder ? CrashQueue(*folder / "CrashQueue", *services_.clock)
                    : CrashQueue::forIdentity(identity, *services_.clock)) {}

BetaReporter::~BetaReporter() = default;

bool BetaReporter::isTestHost(bool usesDefaultDirectory, const Environment& environment) {
    // An instance with its own folder works normally even under a test host; only the default
    // folder is kept out of test runs.
    return usesDefaultDirectory && hasTestHostVariable(environment);
}

std::string BetaReporter::outsideApplicationsSuffix(const std::filesystem::path& executable,
                                                    const std::filesystem::path& home) {
    const std::string path = standardizedPath(executable).string();
    // The closing slash makes each prefix match whole folder names: "/usr/bin/x" matches "/usr/",
    // while "/usrlocal/x" does not.
    const std::string local = standardizedPath(home).string() + "/.local/";
    for (std::string_view prefix :
         {std::string_view("/usr/"), std::string_view("/opt/"), std::string_view("/app/"), std::string_view(local)})
        if (path.starts_with(prefix)) return "";
    return ", outside Applications";
}

std::string BetaReporter::loadAddress() {
    std::uintptr_t address = 0;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* out) -> int {
            // The first object is the main program; its ELF header lies in the segment that maps
            // offset 0 of the file.
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                // A position-independent program usually has a segment address of 0 and a base
                // chosen at load time; a fixed one has a base of 0 and an address such as
                // 0x400000. The sum is right for both.
                if (segment.p_type == PT_LOAD && segment.p_offset == 0) {
                    *static_cast<std::uintptr_t*>(out) = info->dlpi_addr + segment.p_vaddr;
                    break;
                }
            }
            // A non-zero result stops the iteration, so the shared libraries after the main
            // program are not visited.
            return 1;
        },
        &address);
    if (address == 0) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

void BetaReporter::setCrash(const std::optional<std::string>& crash) {
    // An unchanged value emits nothing, so listeners hear only of real changes.
    if (crash_ == crash) return;
    crash_ = crash;
    Q_EMIT crashChanged();
}

void BetaReporter::setContext(const std::optional<std::string>& context) {
    if (context_ == context) return;
    context_ = context;
    Q_EMIT contextChanged();
}

void BetaReporter::start() {
    if (isTestHost(usesDefaultDirectory_, services_.environment)) return;
    const BetaReport::System system = services_.probe();
    const std::string header = identity_.name + " " + system.app + ", started " +
                               dates::iso8601(services_.clock->now()) + ", load address " + loadAddress();
    // Hands over this run's header and gets back the crash of an earlier run, if there was one.
    // The header therefore has to be complete, load address included, before this call.
    std::optional<CrashWatch::Crash> found = watch_.start(header);
    setCrash(found ? std::optional(found->text) : std::nullopt);
    services_.installHandlers(watch_);
    lifeSigns_ = services_.clock->schedule(lifeSignInterval, true, [this] { watch_.touch(services_.clock->now()); });
    std::string home;
    try {
        // If the home folder cannot be found, home stays empty and the start goes on.
        home = CasaComune::casaUtente().string();
    } catch (const std::exception&) {}
    const std::string suffix = outsideApplicationsSuffix(services_.executable, home);
    // Crash reports are queued and sent only for an installed copy, and only if crashReports_ is
    // set by now. The new crash is queued first so that sendPending already finds it.
    if (suffix.empty() && crashReports_) {
        if (found) crashReports_->queueSuddenQuit(found->text, found->date);
        crashReports_->sendPending();
    }
    diary_.record("Launched " + system.app + " on Linux " + system.os + suffix + (crash_ ? " after a sudden quit" : ""),
                  services_.clock->now());
}

void BetaReporter::quit() {
    if (isTestHost(usesDefaultDirectory_, services_.environment)) return;
    diary_.record("Quit", services_.clock->now());
    // The timer goes first, so that no life sign touches the watch after it is finished.
    lifeSigns_.reset();
    watch_.finish();
}

// Takes copies, so a later change to the diary, crash or context does not alter a report already
// made. The system is probed anew on each call.
BetaReport BetaReporter::report(const std::string& comment, const std::optional<std::string>& details) const {
    BetaReport r;
    r.kind = BetaReport::Kind::problem;
    r.identity = identity_;
    r.comment = comment;
    r.system = services_.probe();
    r.context = context_;
    r.diary = diary_.lines();
    r.details = details;
    r.crash = crash_;
    r.includesDetails = true;
    return r;
}

std::filesystem::path BetaReporter::attachmentFolder() const {
    return folders::cacheHome() / identity_.supportFolder / "Reports";
}

bool BetaReporter::mail(const BetaReport& report) {
    const Instant now = services_.clock->now();
    const std::filesystem::path folder = attachmentFolder();
    privateFiles::makeFolder(folder);
    // Earlier attachments stay for a day instead of being deleted right after sending, since the
    // mail program may still need the file once compose has returned.
    removeOlderThanADay(folder, now);
    // One reading of the clock serves both the clean-up and the name. Dots stand between hours,
    // minutes and seconds, so the file name contains no colon.
    const std::string stamp = dates::format(now, "yyyy-MM-dd'T'HH.mm.ss", TimeZone::utc());
    const std::filesystem::path attachment = folder / (identity_.name + " report " + stamp + ".txt");
    try {
        privateFiles::write(attachment, report.text());
    } catch (const std::exception&) {}
    const std::string note =
        QCoreApplication::translate("BetaReporter", "The details are in the attached file.").toStdString();
    const std::string body = report.comment.empty() ? note : report.comment + "\n\n" + note;
    const std::string address = buildInfo::feedbackAddress;
    if (services_.mailer->compose({address, report.subject(), body, attachment})) {
        diary_.record("Report sent to Mail", services_.clock->now());
        return true;
    }
    // Without a mailer the report travels in a mailto link. Such a link carries no attachment, so
    // the body is the start of the report text, cut to mailtoCharacters, instead of the note about
    // an attached file.
    const QByteArray subject = QUrl::toPercentEncoding(QString::fromStdString(report.subject()));
    const QByteArray text =
        QUrl::toPercentEncoding(QString::fromStdString(prefixCharacters(report.text(), mailtoCharacters)));
    // The parts are percent-encoded one by one, so an "&" or "?" in the report cannot end the body
    // early; only the "@" of the address stays as it is.
    const QUrl url = QUrl::fromEncoded("mailto:" + QUrl::toPercentEncoding(QString::fromStdString(address), "@") +
                                           "?subject=" + subject + "&body=" + text,
                                       QUrl::StrictMode);
    if (!url.isValid()) return false;
    return services_.urlOpener->open(url);
}

void BetaReporter::save(const BetaReport& report) {
    auto location = services_.presenter->chooseSaveLocation(identity_.name + " report.txt");
    // No location means nothing was chosen, and nothing is written.
    if (!location) return;
    const std::string text = report.text();
    try {
        ScritturaSicura::writeAtomically(*location,
                                         std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const std::exception&) {}
}

void BetaReporter::forget() {
    // Goes through the setters, so each signal is emitted only if its value was set.
    setCrash(std::nullopt);
    setContext(std::nullopt);
}

}  // namespace varnelt
