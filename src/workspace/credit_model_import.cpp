// Projects in and out of the library: the project file, XMP templates of other tools, and the
// resolved template the camera sheet and the template export show.
#include <cerrno>
#include <cstring>
#include <system_error>

#include <QStringList>

#include "credit/credit_template_io.hpp"
#include "platform/file_ops.hpp"
#include "platform/uuid.hpp"
#include "workspace/count_texts.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/project_exchange.hpp"
#include "workspace/template_changes.hpp"
#include "workspace/user_text.hpp"

namespace varnelt::workspace {

namespace {

QString fileName(const Path& url) { return QString::fromStdString(url.filename().string()); }

}  // namespace

std::string CreditModel::exportProject(const std::string& id) const {
    const CreditProject* project = library_.project(id);
    if (!project) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    return encodeProject(*project);
}

void CreditModel::importProject(std::string_view bytes) {
    CreditProject project = decodeProject(bytes);
    // A new id, so an imported project never replaces or collides with one already here.
    project.id = randomUUID();
    project.archived = false;
    const std::string id = project.id;
    updateLibrary([&](CreditLibrary& library) { appendProject(library, project); });
    setActiveProject(id);
}

int CreditModel::importTemplates(const Paths& urls) {
    std::vector<CreditProject> made;
    QStringList failures;
    for (const auto& url : urls) {
        std::vector<std::uint8_t> bytes;
        if (const int error = fileops::readWholeFile(url, bytes)) {
            failures.push_back(userText(QT_TRANSLATE_NOOP("CreditModel", "%1: not readable (%2)"))
                                   .arg(fileName(url), QString::fromLocal8Bit(std::strerror(error))));
            continue;
        }
        const auto fields =
            CreditTemplateIO::readTemplate(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!fields) {
            failures.push_back(
                userText(QT_TRANSLATE_NOOP("CreditModel", "%1: no field that Rivodi knows")).arg(fileName(url)));
            continue;
        }
        made.push_back(CreditTemplateIO::makeProject(url.stem().string(), *fields));
    }
    if (!failures.isEmpty()) {
        QString message;
        if (!made.empty()) message = importedText(static_cast<int>(made.size()));
        message += userText(QT_TRANSLATE_NOOP("CreditModel", "Not imported:")) + "\n" + failures.join("\n");
        setErrorMessage(message.toStdString());
    }
    if (!made.empty()) {
        updateLibrary([&](CreditLibrary& library) {
            for (const auto& project : made) appendProject(library, project);
        });
        setActiveProject(made.back().id);
    }
    return static_cast<int>(made.size());
}

CreditResolved CreditModel::exportResolved() const {
    // What the template panel shows, not the active project.
    return scopeResolved();
}

}  // namespace varnelt::workspace
