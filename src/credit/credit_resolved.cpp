/*
 * Merges the global layer, the project's overrides and a photographer's layer into one rule per
 * field, and derives the variant of that template for a single photo. resolve keeps its inputs in
 * the result; forPhotoShared later finds a photographer through them, runs the rule merge again
 * and copies what does not depend on the photographer. Those variants sit in a cache that copies
 * of a template share, with a mutex around its map. The cache belongs to one set of inputs and one
 * forced mode, so forcing attaches a new one.
 */
#include "credit/credit_resolved.hpp"

#include <array>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "credit/credit_planner.hpp"
#include "platform/hash.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace {

using Modes = std::array<WriteMode, kIPTCFieldCount>;

// Global and project merged per field; `modes` gets each field's mode, also where no rule
// results, because a photographer's text takes its mode from there.
std::map<IPTCField, ResolvedRule> mergeLayers(const CreditGlobal& global, const CreditProject* project, Modes& modes) {
    static const CreditLayer noLayer;
    const CreditLayer& overrides = project ? project->overrides : noLayer;
    std::map<IPTCField, ResolvedRule> rules;
    for (const auto field : allIPTCFields()) {
        const FieldRule& g = global.layer.rule(field);
        const FieldRule& p = overrides.rule(field);
        // The project's mode wins, then the global one, then the field's default. A global clear
        // gives way to a project text: global clear plus project "Ann" without a mode yields "Ann"
        // in the default mode.
        WriteMode mode;
        if (p.mode) mode = *p.mode;
        else if (!g.mode) mode = WriteMode::defaultMode(field);
        else if (*g.mode == WriteMode::clear && p.value) mode = WriteMode::defaultMode(field);
        else mode = *g.mode;
        mode = WriteMode::effective(mode, field);
        modes[number(field)] = mode;
        // The origin names the layer of the text, not of the mode: global "X" under a project
        // clear without text becomes "X" with mode clear and origin global.
        if (p.value) {
            rules.emplace_hint(rules.end(), field, ResolvedRule{*p.value, mode, ResolvedRule::Origin::project});
        } else if (g.value) {
            rules.emplace_hint(rules.end(), field, ResolvedRule{*g.value, mode, ResolvedRule::Origin::global});
        } else if (mode == WriteMode::clear) {
            const auto origin =
                p.mode && *p.mode == WriteMode::clear ? ResolvedRule::Origin::project : ResolvedRule::Origin::global;
            // Without text only a clear makes an entry; any other mode leaves the field out of the
            // map, and so untouched.
            rules.emplace_hint(rules.end(), field, ResolvedRule{std::string(), WriteMode::clear, origin});
        }
    }
    return rules;
}

// The photographer's rules over the merged ones, then the photographer's name as creator.
void layPhotographer(std::map<IPTCField, ResolvedRule>& rules, const Modes& modes,
                     const CreditPhotographer& photographer) {
    for (const auto& [field, rule] : photographer.layer.rules) {
        if (rule.value) {
            WriteMode base = modes[number(field)];
            // A clear from the lower layers was meant for their text, so it must not swallow the
            // photographer's.
            if (base == WriteMode::clear) base = WriteMode::defaultMode(field);
            // Text also beats a clear in the same rule: such a rule keeps its text and takes the
            // base mode.
            const bool ownMode = rule.mode && *rule.mode != WriteMode::clear;
            const WriteMode mode = WriteMode::effective(ownMode ? *rule.mode : base, field);
            rules.insert_or_assign(field, ResolvedRule{*rule.value, mode, ResolvedRule::Origin::photographer});
        } else if (rule.mode && *rule.mode == WriteMode::clear) {
            rules.insert_or_assign(field,
                                   ResolvedRule{std::string(), WriteMode::clear, ResolvedRule::Origin::photographer});
        }
    }
    // The name comes after the layer, so it also replaces the text of the photographer's own
    // creator rule. A blank name leaves that rule alone.
    const auto name = unicode::trimWhiteSpaceAndNewlines(photographer.name);
    if (name.empty()) return;
    // An existing creator rule lends its mode unless it clears: "Studio" with ifEmpty and the name
    // " Ann " give "Ann" with ifEmpty. With no rule, or a clear, the name replaces.
    WriteMode mode = WriteMode::replace;
    if (const auto it = rules.find(IPTCField::creator); it != rules.end() && it->second.mode != WriteMode::clear)
        mode = it->second.mode;
    rules.insert_or_assign(IPTCField::creator,
                           ResolvedRule{std::string(name), mode, ResolvedRule::Origin::photographer});
}

std::map<IPTCField, ResolvedRule> resolveRules(const CreditGlobal& global, const CreditProject* project,
                                               const CreditPhotographer* photographer) {
    Modes modes{};
    // This must run first, because it fills `modes` for the photographer's step.
    auto rules = mergeLayers(global, project, modes);
    if (photographer) layPhotographer(rules, modes, *photographer);
    return rules;
}

std::vector<std::string> mergedKeywords(const CreditGlobal& global, const CreditProject* project) {
    std::vector<std::string> out;
    std::unordered_set<std::string> kept;
    auto take = [&](const std::vector<std::string>& keywords) {
        for (const auto& keyword : keywords) {
            std::string trimmed(unicode::trimWhiteSpaceAndNewlines(keyword));
            // Repeats are found after trimming and by exact text, and the first one keeps its
            // place: global " sea ", "Sea" and project "sea", "port" give sea, Sea, port.
            if (trimmed.empty() || !kept.insert(trimmed).second) continue;
            out.push_back(std::move(trimmed));
        }
    };
    take(global.layer.keywords);
    if (project) take(project->overrides.keywords);
    return out;
}

template <class T>
bool sameContent(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    // Templates that share an input stop here, without comparing a whole library.
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

}  // namespace

// Made for one set of inputs; a template whose inputs were changed since does not use it.
struct CreditResolved::PhotographerCache {
    // Holding the inputs keeps their addresses from being reused, so comparing pointers in serves
    // is reliable.
    std::shared_ptr<const CreditGlobal> global;
    std::shared_ptr<const CreditProject> project;
    std::optional<WriteMode> forcedMode;
    // Declared after `global` because it is built from that member; the constructor's argument has
    // been moved from by then.
    CreditPhotographer::Bodies bodies;
    // Guards only `resolved`; the search in `bodies` runs outside it.
    std::mutex lock;
    std::unordered_map<const CreditPhotographer*, std::shared_ptr<const CreditResolved>> resolved;

    PhotographerCache(std::shared_ptr<const CreditGlobal> g, std::shared_ptr<const CreditProject> p,
                      std::optional<WriteMode> forced)
        : global(std::move(g)), project(std::move(p)), forcedMode(forced), bodies(global->photographers) {}

    bool serves(const CreditResolved& t) const {
        return global == t.global && project == t.project && forcedMode == t.forcedMode;
    }
};

std::shared_ptr<CreditResolved::PhotographerCache> CreditResolved::newCache(const CreditResolved& t) {
    // Cached variants have a photographer and therefore get no cache themselves, which keeps the
    // cache from owning itself through them.
    if (t.photographer || t.global->photographers.empty()) return nullptr;
    return std::make_shared<PhotographerCache>(t.global, t.project, t.forcedMode);
}

CreditResolved CreditResolved::resolve(const CreditGlobal& global, const std::optional<CreditProject>& project,
                                       const std::optional<CreditPhotographer>& photographer) {
    return resolve(std::make_shared<const CreditGlobal>(global),
                   project ? std::make_shared<const CreditProject>(*project) : nullptr,
                   photographer ? std::make_shared<const CreditPhotographer>(*photographer) : nullptr);
}

CreditResolved CreditResolved::resolve(std::shared_ptr<const CreditGlobal> global,
                                       std::shared_ptr<const CreditProject> project,
                                       std::shared_ptr<const CreditPhotographer> photographer) {
    // A null global becomes an empty one, since the code below and forPhotoShared dereference it.
    if (!global) global = std::make_shared<const CreditGlobal>();
    CreditResolved out;
    out.rules = resolveRules(*global, project.get(), photographer.get());
    out.keywords = mergedKeywords(*global, project.get());
    if (project) {
        out.projectName = project->name;
        if (!project->client.empty()) out.client = project->client;
        out.codes = project->codeList();
    }
    out.photographer = std::move(photographer);
    out.global = std::move(global);
    out.project = std::move(project);
    // Comes last, because newCache reads the inputs just moved into `out`.
    out.photographerCache_ = newCache(out);
    return out;
}

std::shared_ptr<const CreditResolved> CreditResolved::forPhotoShared(const CreditPlanner::Photo& photo) const {
    if (photographer) return nullptr;
    // A template whose inputs or forced mode were reassigned searches the library directly and
    // stores nothing.
    const auto cache = photographerCache_ && photographerCache_->serves(*this) ? photographerCache_ : nullptr;
    const CreditPhotographer* matched =
        cache ? cache->bodies.matching(photo) : CreditPhotographer::matching(photo, global->photographers);
    if (!matched) return nullptr;
    if (cache) {
        std::lock_guard<std::mutex> hold(cache->lock);
        if (const auto it = cache->resolved.find(matched); it != cache->resolved.end()) return it->second;
    }
    // Keywords, project name, client and codes come from the global layer and the project
    // alone, so only the rules are made again.
    auto out = std::make_shared<CreditResolved>();
    out->rules = resolveRules(*global, project.get(), matched);
    out->keywords = keywords;
    out->projectName = projectName;
    out->client = client;
    out->codes = codes;
    // Points at the matched photographer but shares ownership of `global`, so the library stays
    // alive and nothing is copied.
    out->photographer = std::shared_ptr<const CreditPhotographer>(global, matched);
    out->global = global;
    out->project = project;
    // The fresh rules carry their own modes, so the forced one is applied again; this also drops a
    // clear the photographer added.
    if (forcedMode) *out = out->forcing(*forcedMode);
    std::shared_ptr<const CreditResolved> shared = std::move(out);
    if (cache) {
        // The lock was free while the rules were made, so two threads may both build a variant.
        // emplace keeps the first, and the later thread returns its own equal one.
        std::lock_guard<std::mutex> hold(cache->lock);
        cache->resolved.emplace(matched, shared);
    }
    return shared;
}

CreditResolved CreditResolved::forPhoto(const CreditPlanner::Photo& photo) const {
    if (auto changed = forPhotoShared(photo)) return *changed;
    return *this;
}

CreditResolved CreditResolved::forcing(WriteMode mode) const {
    const WriteMode forced = mode == WriteMode::clear ? WriteMode(WriteMode::ifEmpty) : mode;
    CreditResolved out = *this;
    out.forcedMode = forced;
    // Made after forcedMode is set, because the cache records it and serves compares it.
    out.photographerCache_ = newCache(out);
    for (auto it = out.rules.begin(); it != out.rules.end();) {
        // Forcing a mode on a clear would turn it into a write of its text, often empty, so it
        // goes instead.
        if (it->second.mode == WriteMode::clear) {
            it = out.rules.erase(it);
        } else {
            it->second.mode = forced;
            ++it;
        }
    }
    return out;
}

bool CreditResolved::operator==(const CreditResolved& other) const {
    return rules == other.rules && keywords == other.keywords && projectName == other.projectName &&
           client == other.client && sameContent(photographer, other.photographer) && codes == other.codes &&
           sameContent(global, other.global) && sameContent(project, other.project) && forcedMode == other.forcedMode;
}

}  // namespace varnelt

std::size_t std::hash<varnelt::ResolvedRule>::operator()(const varnelt::ResolvedRule& rule) const noexcept {
    return varnelt::hashCombine(
        varnelt::hashCombine(std::hash<std::string>{}(rule.value), std::hash<varnelt::WriteMode>{}(rule.mode)),
        static_cast<std::size_t>(rule.origin));
}

std::size_t std::hash<varnelt::CreditResolved>::operator()(const varnelt::CreditResolved& resolved) const noexcept {
    using varnelt::hashCombine;
    const std::hash<std::string> text;
    // The counts here and for the keywords mark where each list ends.
    std::size_t h = resolved.rules.size();
    for (const auto& [field, rule] : resolved.rules)
        h = hashCombine(hashCombine(h, std::hash<varnelt::IPTCField>{}(field)),
                        std::hash<varnelt::ResolvedRule>{}(rule));
    h = hashCombine(h, resolved.keywords.size());
    for (const auto& keyword : resolved.keywords) h = hashCombine(h, text(keyword));
    // Adding 1 sets a present value apart from an absent one even when its own hash is 0.
    h = hashCombine(h, resolved.projectName ? 1 + text(*resolved.projectName) : 0);
    h = hashCombine(h, resolved.client ? 1 + text(*resolved.client) : 0);
    h = hashCombine(h,
                    resolved.photographer ? 1 + std::hash<varnelt::CreditPhotographer>{}(*resolved.photographer) : 0);
    h = hashCombine(h, std::hash<varnelt::CreditCodeList>{}(resolved.codes));
    // Inputs are hashed by content, not address, because equality compares them that way.
    h = hashCombine(h, resolved.global ? std::hash<varnelt::CreditGlobal>{}(*resolved.global) : 0);
    h = hashCombine(h, resolved.project ? 1 + std::hash<varnelt::CreditProject>{}(*resolved.project) : 0);
    return hashCombine(h, resolved.forcedMode ? 1 + std::hash<varnelt::WriteMode>{}(*resolved.forcedMode) : 0);
}
