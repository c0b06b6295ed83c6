/*
 * Gathers facts about the machine and build, and renders a report as a mail subject and a plain
 * text. System::current fills the system part from the build stamp, the kernel and the DMI data,
 * with placeholders where a source gives nothing. text builds a list of lines section by section
 * and leaves out the sections that have no content or that the user has withheld, with the crash
 * text filtered by crashSection.
 */
#include "app_services/beta_report.hpp"

#include <QSysInfo>

#include <sys/utsname.h>

#include "app_services/app_language.hpp"
#include "app_services/build_stamp.hpp"
#include "platform/text_list.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/lettura_sicura.hpp"

namespace varnelt {

namespace {

bool onlyBlanks(std::string_view text) { return unicode::trimWhiteSpaceAndNewlines(text).empty(); }

// The crash text as the report shows it: without the names of the files being read unless the
// details go along, trimmed.
std::string crashSection(const std::string& crash, bool includesDetails) {
    std::string kept;
    std::size_t start = 0;
    bool first = true;
    while (start <= crash.size()) {
        std::size_t end = crash.find('\n', start);
        if (end == std::string::npos) end = crash.size();
        std::string_view line(crash.data() + start, end - start);
        // Drops only whole lines that begin with this marker; the rest of the crash text stays
        // even when the details are withheld.
        if (includesDetails || !line.starts_with("Decoding: ")) {
            if (!first) kept += '\n';
            kept += line;
            first = false;
        }
        start = end + 1;
    }
    return std::string(unicode::trimWhiteSpaceAndNewlines(kept));
}

}  // namespace

std::string_view toText(BetaReport::Kind kind) { return kind == BetaReport::Kind::idea ? "idea" : "problem"; }

std::optional<BetaReport::Kind> betaReportKindFromText(std::string_view text) {
    if (text == "problem") return BetaReport::Kind::problem;
    if (text == "idea") return BetaReport::Kind::idea;
    return std::nullopt;
}

BetaReport::System BetaReport::System::current() {
    System system;
    const BuildStamp& stamp = BuildStamp::current();
    system.app = stamp.version + " (" + stamp.buildLabel() + ")";
    struct utsname name {};
    // When uname fails the empty release becomes "0.0.0".
    system.os = versionNumbers(::uname(&name) == 0 ? name.release : "");
    system.model = hardwareModel();
    system.architecture = QSysInfo::buildCpuArchitecture().toStdString();
    system.languages = AppLanguage::preferredLanguages();
    return system;
}

std::string BetaReport::System::hardwareModel() {
    LetturaSicura read = LetturaSicura::leggi("/sys/class/dmi/id/product_name");
    auto bytes = read.dati();
    if (!bytes) return "?";
    std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Without a zero byte find returns npos, and substr then keeps the whole text.
    raw = raw.substr(0, raw.find('\0'));
    std::string text = unicode::toUTF8(unicode::toUTF32(raw));
    std::string_view trimmed = unicode::trimWhiteSpaceAndNewlines(text);
    return trimmed.empty() ? "?" : std::string(trimmed);
}

std::string BetaReport::System::versionNumbers(std::string_view release) {
    std::string out;
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        std::string digits;
        // At most nine digits are kept, so the value stays below 1,000,000,000 and stoul cannot
        // overflow. The loop after it passes over the surplus digits so that they are not read as
        // the next number.
        while (at < release.size() && release[at] >= '0' && release[at] <= '9' && digits.size() < 9)
            digits += release[at++];
        while (at < release.size() && release[at] >= '0' && release[at] <= '9') ++at;  // absurdly long
        if (part) out += '.';
        // The conversion also drops leading zeros. For "6.1.0-18-amd64" the parts are 6, 1 and 0;
        // for "6.1-rc2" the dash ends the reading after 1, and the third part becomes 0.
        out += digits.empty() ? "0" : std::to_string(std::stoul(digits));
        // Only a dot followed by a digit goes on to the next number.
        if (at + 1 < release.size() && release[at] == '.' && release[at + 1] >= '0' && release[at + 1] <= '9') ++at;
        else at = release.size();
    }
    return out;
}

std::string BetaReport::subject() const {
    std::string head = identity.name + " " + system.app;
    // A crash outranks the kind: an idea sent with a crash set is still titled a crash report, and
    // text heads its comment accordingly.
    if (crash) return head + ": crash report";
    if (kind == Kind::idea) return head + ": idea or request";
    return head + ": problem report";
}

std::string BetaReport::text() const {
    std::vector<std::string> lines;
    lines.push_back(identity.name + " " + system.app);
    lines.push_back("Linux " + system.os + ", " + system.model + ", " + system.architecture + ", " +
                    joined(system.languages, " "));
    lines.emplace_back();
    lines.emplace_back(kind == Kind::idea && !crash ? "\u2014 Idea or request" : "\u2014 Comment");
    // A comment of nothing but white space counts as none; any other goes in untrimmed.
    lines.push_back(onlyBlanks(comment) ? "(none)" : comment);
    if (context) {
        lines.emplace_back();
        lines.emplace_back("\u2014 On screen");
        lines.push_back(*context);
    }
    if (crash) {
        lines.emplace_back();
        lines.emplace_back("\u2014 Sudden quit");
        // The crash section stays without the details, only filtered, whereas the details and the
        // diary below are left out entirely.
        lines.push_back(crashSection(*crash, includesDetails));
    }
    if (includesDetails && details) {
        lines.emplace_back();
        lines.emplace_back("\u2014 Details");
        lines.push_back(*details);
    }
    if (includesDetails && !diary.empty()) {
        lines.emplace_back();
        lines.emplace_back("\u2014 What happened");
        lines.push_back(joined(diary, "\n"));
    }
    // joined puts line feeds only between the lines, so the last one is added here.
    return joined(lines, "\n") + "\n";
}

}  // namespace varnelt
