#pragma once
// The three template layers (global, project, photographer) merged into one rule per field,
// with the keywords, project name, client and code list of the template.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "credit/credit_code_list.hpp"
#include "credit/credit_global.hpp"
#include "credit/credit_photographer.hpp"
#include "credit/credit_project.hpp"
#include "credit/write_mode.hpp"
#include "vocabulary/iptc_field.hpp"

namespace varnelt {

namespace CreditPlanner {
struct Photo;
}

struct ResolvedRule {
    enum class Origin : std::uint8_t { global, project, photographer };

    std::string value;  // empty for a clear without text
    WriteMode mode;
    Origin origin = Origin::global;  // the layer that gave the value

    bool operator==(const ResolvedRule&) const = default;
};

struct CreditResolved {
    // Fields without an entry are not touched.
    std::map<IPTCField, ResolvedRule> rules;
    // Global then project keywords, trimmed, without empty ones and repeats.
    std::vector<std::string> keywords;
    std::optional<std::string> projectName;  // absent without a project
    std::optional<std::string> client;       // absent without a project or with an empty client
    // The photographer applied; it may point into `global`, whose life it then shares.
    std::shared_ptr<const CreditPhotographer> photographer;
    CreditCodeList codes;  // the project's, or an empty list
    // The inputs, kept to resolve again for one photo; shared and never changed, so copies of a
    // template do not copy the library.
    std::shared_ptr<const CreditGlobal> global = std::make_shared<const CreditGlobal>();
    std::shared_ptr<const CreditProject> project;
    // The mode forced on every rule; never `clear`.
    std::optional<WriteMode> forcedMode;

    // The empty template: no rules, no keywords.
    CreditResolved() = default;

    static CreditResolved resolve(const CreditGlobal& global, const std::optional<CreditProject>& project = {},
                                  const std::optional<CreditPhotographer>& photographer = {});
    // The same without copying inputs that are already shared.
    static CreditResolved resolve(std::shared_ptr<const CreditGlobal> global,
                                  std::shared_ptr<const CreditProject> project,
                                  std::shared_ptr<const CreditPhotographer> photographer);

    // The template for one photo: resolved again with the photographer whose body the photo
    // shows, unless the template already has one or nobody claims the body.
    CreditResolved forPhoto(const CreditPlanner::Photo& photo) const;
    // What forPhoto gives when it differs from this template, shared with every photo of the
    // same photographer; null when it would be this template, so that planning copies nothing.
    std::shared_ptr<const CreditResolved> forPhotoShared(const CreditPlanner::Photo& photo) const;
    // Every rule with one mode (`clear` forces `ifEmpty`); clear rules dropped.
    CreditResolved forcing(WriteMode mode) const;

    // Member by member; inputs compared by content. The cache below takes no part.
    bool operator==(const CreditResolved& other) const;

private:
    // The templates resolved again per photographer, made once for all photos of a folder.
    struct PhotographerCache;
    static std::shared_ptr<PhotographerCache> newCache(const CreditResolved& t);
    std::shared_ptr<PhotographerCache> photographerCache_;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::ResolvedRule> {
    std::size_t operator()(const varnelt::ResolvedRule& rule) const noexcept;
};

template <>
struct std::hash<varnelt::CreditResolved> {
    std::size_t operator()(const varnelt::CreditResolved& resolved) const noexcept;
};
