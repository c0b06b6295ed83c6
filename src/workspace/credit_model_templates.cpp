// Template editing through the model: readers of the scope, and the operations on projects and
// photographers, each change going through updateLibrary.
#include <algorithm>
#include <chrono>

#include "platform/unicode.hpp"
#include "platform/uuid.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/template_changes.hpp"
#include "workspace/user_text.hpp"
#include "workspace/workspace_settings.hpp"

namespace varnelt::workspace {

namespace {

// Whole seconds, as the library file stores dates, so a reload finds the saved library equal.
Instant now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

// Returns copies, so the lists stay valid when the library changes. The newest project comes
// first, and equal dates keep the order of the library.
std::vector<CreditProject> projectsArchived(const CreditLibrary& library, bool archived) {
    std::vector<CreditProject> list;
    for (const auto& project : library.projects)
        if (project.archived == archived) list.push_back(project);
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.created > b.created; });
    return list;
}

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as it would be found at each step
// without end.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

// Empty for another kind of scope and also when the id is no longer in the library, so callers
// cannot tell the two apart.
std::optional<CreditProject> CreditModel::scopeProject() const {
    if (scope_.caso != TemplateScope::Case::project) return std::nullopt;
    const CreditProject* project = library_.project(scope_.id);
    return project ? std::optional(*project) : std::nullopt;
}

std::optional<CreditPhotographer> CreditModel::scopePhotographer() const {
    if (scope_.caso != TemplateScope::Case::photographer) return std::nullopt;
    const CreditPhotographer* photographer = library_.global.photographer(scope_.id);
    return photographer ? std::optional(*photographer) : std::nullopt;
}

// A photographer is resolved on the global template without a project. In the global scope, or
// when the scope's id is gone, both lookups are empty and the global template alone remains.
CreditResolved CreditModel::scopeResolved() const {
    if (auto photographer = scopePhotographer()) return CreditResolved::resolve(library_.global, {}, photographer);
    return CreditResolved::resolve(library_.global, scopeProject());
}

// The rule stored in the scope's own layer, not the resolved one: a field the project leaves to
// the global template does not show the global value here. An id that is gone gives an empty rule.
FieldRule CreditModel::scopeRule(IPTCField field) const {
    switch (scope_.caso) {
    case TemplateScope::Case::global: return library_.global.layer.rule(field);
    case TemplateScope::Case::photographer:
        if (const auto* photographer = library_.global.photographer(scope_.id)) return photographer->layer.rule(field);
        return {};
    case TemplateScope::Case::project:
        if (const auto* project = library_.project(scope_.id)) return project->overrides.rule(field);
        return {};
    }
    return {};
}

std::vector<std::string> CreditModel::scopeKeywords() const {
    switch (scope_.caso) {
    case TemplateScope::Case::global: return library_.global.layer.keywords;
    case TemplateScope::Case::project:
        if (const auto* project = library_.project(scope_.id)) return project->overrides.keywords;
        return {};
    // Photographers have a layer too, but its keywords are not offered here.
    case TemplateScope::Case::photographer: return {};
    }
    return {};
}

std::vector<CreditCodeList::Entry> CreditModel::activeCodeEntries() const {
    const CreditProject* project = activeProject();
    return project ? project->codeList().entries() : std::vector<CreditCodeList::Entry>{};
}

std::vector<CreditProject> CreditModel::openProjects() const { return projectsArchived(library_, false); }
std::vector<CreditProject> CreditModel::archivedProjects() const { return projectsArchived(library_, true); }

// Works on the library it is handed, inside updateLibrary, and takes the scope as an argument so
// that it does not depend on scope_. If the scope's project or photographer is gone, change is not
// called.
void CreditModel::changeScopeLayer(CreditLibrary& library, const TemplateScope& scope,
                                   const std::function<void(CreditLayer&)>& change) {
    switch (scope.caso) {
    case TemplateScope::Case::global: change(library.global.layer); return;
    case TemplateScope::Case::photographer:
        updatePhotographer(library, scope.id, [&](CreditPhotographer& p) { change(p.layer); });
        return;
    case TemplateScope::Case::project:
        updateProject(library, scope.id, [&](CreditProject& p) { change(p.overrides); });
        return;
    }
}

// An unknown id is passed over without an error, so callers need not check it first.
void CreditModel::updateProject(CreditLibrary& library, const std::string& id,
                                const std::function<void(CreditProject&)>& change) {
    auto found = std::find_if(library.projects.begin(), library.projects.end(),
                              [&](const CreditProject& p) { return p.id == id; });
    if (found != library.projects.end()) change(*found);
}

void CreditModel::updatePhotographer(CreditLibrary& library, const std::string& id,
                                     const std::function<void(CreditPhotographer&)>& change) {
    auto& list = library.global.photographers;
    auto found = std::find_if(list.begin(), list.end(), [&](const CreditPhotographer& p) { return p.id == id; });
    if (found != list.end()) change(*found);
}

std::string CreditModel::newProject(std::optional<std::string> name) {
    CreditProject project;
    project.id = randomUUID();
    project.name = name ? std::move(*name) : userString(QT_TRANSLATE_NOOP("CreditModel", "New project"));
    project.created = now();
    // Kept apart because the project goes into the library first; setActiveProject then moves the
    // scope to an id that can be found.
    const std::string id = project.id;
    updateLibrary([&](CreditLibrary& library) { appendProject(library, project); });
    setActiveProject(id);
    return id;
}

std::string CreditModel::newPhotographer(std::optional<std::string> name, std::vector<std::string> bodies) {
    CreditPhotographer photographer;
    photographer.id = randomUUID();
    const auto& layer = library_.global.layer;
    const std::string creator(unicode::trimWhiteSpace(layer.rule(IPTCField::creator).value.value_or("")));
    const auto& copyright = layer.rule(IPTCField::copyright).value;
    if (copyright && !creator.empty() && copyright->find(creator) != std::string::npos) {
        std::string text = *copyright;
        replaceAll(text, creator, "{fotografo}");
        photographer.layer.setRule(FieldRule{std::move(text), std::nullopt}, IPTCField::copyright);
    }
    photographer.name = name ? std::move(*name) : userString(QT_TRANSLATE_NOOP("CreditModel", "New photographer"));
    photographer.bodies = std::move(bodies);
    const std::string id = photographer.id;
    updateLibrary([&](CreditLibrary& library) { appendPhotographer(library, photographer); });
    setScope(TemplateScope::photographer(id));
    return id;
}

void CreditModel::duplicateProject(const std::string& id) {
    const CreditProject* source = library_.project(id);
    if (!source) return;
    // Copied before updateLibrary runs, because source points into the library that is about to
    // change. The copy keeps the template but gets its own id and date, is open even if the source
    // is archived, and has not been applied yet.
    CreditProject copy = *source;
    copy.id = randomUUID();
    copy.name =
        userText(QT_TRANSLATE_NOOP("CreditModel", "%1 copy")).arg(QString::fromStdString(source->name)).toStdString();
    copy.created = now();
    copy.archived = false;
    copy.lastApplied.reset();
    updateLibrary([&](CreditLibrary& library) { appendProject(library, copy); });
    setActiveProject(copy.id);
}

void CreditModel::renameProject(const std::string& id, std::string_view name) {
    // A name of nothing but white space leaves the old one in place.
    const std::string trimmed(unicode::trimWhiteSpaceAndNewlines(name));
    if (trimmed.empty()) return;
    updateLibrary(
        [&](CreditLibrary& library) { updateProject(library, id, [&](CreditProject& p) { p.name = trimmed; }); });
}

void CreditModel::setArchived(bool archived, const std::string& id) {
    updateLibrary(
        [&](CreditLibrary& library) { updateProject(library, id, [&](CreditProject& p) { p.archived = archived; }); });
    // An archived project does not stay active, and the scope goes back to global with it. Taking
    // a project out of the archive does not make it active.
    if (archived && activeProjectID_ == id) setActiveProject(std::nullopt);
}

void CreditModel::deleteProject(const std::string& id) {
    updateLibrary([&](CreditLibrary& library) { removeProject(library, id); });
    if (activeProjectID_ == id) setActiveProject(std::nullopt);
    // The scope can stand on a project that is not the active one, which the line above does not
    // cover.
    if (scope_ == TemplateScope::project(id)) setScope(TemplateScope::global());
}

// Keeps three things in step: the active id, the scope being edited and the stored setting. No id
// means the global scope, and the setting is removed instead of being stored empty.
void CreditModel::setActiveProject(const OptionalText& id) {
    setActiveProjectID(id);
    setScope(id ? TemplateScope::project(*id) : TemplateScope::global());
    if (id) defaults_.setValue(SettingsKey::activeProject, QString::fromStdString(*id));
    else defaults_.remove(SettingsKey::activeProject);
}

void CreditModel::resetFieldToGlobal(IPTCField field) {
    // The global layer has nothing beneath it to fall back on, so a reset there does nothing.
    if (scope_.caso == TemplateScope::Case::global) return;
    const TemplateScope scope = scope_;
    updateLibrary([&](CreditLibrary& library) {
        changeScopeLayer(library, scope, [&](CreditLayer& layer) { clearRule(layer, field); });
    });
}

// With several photos selected, the values of the first one are taken. Nothing happens without a
// selection or while that photo has not been read.
void CreditModel::takeFromSelectedPhoto() {
    const Rows selected = selectedRows();
    if (selected.empty() || !selected.front().current) return;
    // Copies of the values and the scope, so the change does not depend on the rows or on scope_
    // while the library is updated.
    const IPTCFields values = *selected.front().current;
    const TemplateScope scope = scope_;
    updateLibrary([&](CreditLibrary& library) {
        changeScopeLayer(library, scope, [&](CreditLayer& layer) { takeFieldValues(layer, values); });
    });
}

}  // namespace varnelt::workspace
