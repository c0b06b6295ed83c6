#pragma once
// A condition that a rule of a rule stack needs to hold for a subject before it runs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "rename/file_name.hpp"
#include "rename/rename_operation.hpp"
#include "rename/rename_subject.hpp"

namespace varnelt {

class UserPatterns;

struct RuleCondition {
    enum class Case : std::uint8_t { kind, fileExtension, cameraModel, bodyTag, nameContains };

    // The kind of the subject's own extension is in the set.
    struct Kind {
        std::set<FileKind> kinds;
    };
    // The subject's own extension, lower-cased, is one of the entries without their leading dots.
    struct FileExtension {
        std::vector<std::string> extensions;  // as the user gave them
    };
    // The subject has a camera model equal to the text when case is ignored.
    struct CameraModel {
        std::string model;
    };
    // The subject has a body tag equal to the text when case is ignored.
    struct BodyTag {
        std::string tag;
    };
    // The anchor's text is in the base of the current name (its occurrence plays no part).
    struct NameContains {
        Anchor anchor;
    };

    std::variant<Kind, FileExtension, CameraModel, BodyTag, NameContains> payload;

    static RuleCondition kind(std::set<FileKind> kinds) { return {Kind{std::move(kinds)}}; }
    static RuleCondition fileExtension(std::vector<std::string> extensions) {
        return {FileExtension{std::move(extensions)}};
    }
    static RuleCondition cameraModel(std::string model) { return {CameraModel{std::move(model)}}; }
    static RuleCondition bodyTag(std::string tag) { return {BodyTag{std::move(tag)}}; }
    static RuleCondition nameContains(Anchor anchor) { return {NameContains{std::move(anchor)}}; }
    Case which() const { return static_cast<Case>(payload.index()); }

    // Whether the condition holds for the subject, whose name after the rules before this one is
    // `currentName`. Only nameContains looks at the current name; the others read the subject.
    bool matches(const RenameSubject& subject, const FileName& currentName, UserPatterns* patterns = nullptr) const;

    bool operator==(const RuleCondition& other) const;
};

std::string_view toText(RuleCondition::Case kind);

// {"<case>":{"_0":payload}}; reading ignores unknown keys, needs exactly one case key ("Invalid
// number of keys found, expected one." otherwise) and throws nlohmann::json::exception.
void to_json(nlohmann::json& j, const RuleCondition& condition);
void from_json(const nlohmann::json& j, RuleCondition& condition);

}  // namespace varnelt

template <>
struct std::hash<varnelt::RuleCondition> {
    std::size_t operator()(const varnelt::RuleCondition& condition) const noexcept;
};
