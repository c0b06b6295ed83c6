#pragma once
// What is wrong with a photo's authorship and rights: no author, no copyright notice, a notice
// whose years miss the shot, an author who is none of the user's own names, and fields that the
// job requires but that are empty.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vocabulary/iptc_field.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt {

enum class RightsIssue : std::uint8_t { noCreator, noCopyright, wrongYear, otherAuthor, missingRequired };

// The five issues in declaration order.
const std::array<RightsIssue, 5>& allRightsIssues();
std::string_view toText(RightsIssue issue);
// Exact, case-sensitive match against the case names.
std::optional<RightsIssue> rightsIssueFromText(std::string_view text);
void to_json(nlohmann::json& j, RightsIssue issue);
// Throws nlohmann::json::exception for anything but one of the five case names.
void from_json(const nlohmann::json& j, RightsIssue& issue);

// A project's kind of job, which decides the fields a photo must have.
struct JobKind {
    enum Case : std::uint8_t { general, editorial, stock, web, privateClient };
    Case value = general;

    constexpr JobKind() = default;
    constexpr JobKind(Case c) : value(c) {}
    constexpr operator Case() const { return value; }

    static const std::array<JobKind, 5>& allCases();
    // The fields the kind requires, in the order they are reported.
    static const std::vector<IPTCField>& requiredFields(JobKind kind);
    static bool needsShotDate(JobKind kind) { return kind == editorial; }
    static bool needsKeywords(JobKind kind) { return kind == stock; }
};

std::string_view toText(JobKind kind);
// Exact, case-sensitive match against the case names.
std::optional<JobKind> jobKindFromText(std::string_view text);
void to_json(nlohmann::json& j, JobKind kind);
// Throws nlohmann::json::exception for anything but one of the five case names.
void from_json(const nlohmann::json& j, JobKind& kind);

namespace RightsCheck {

struct Missing {
    std::vector<IPTCField> fields;  // required and empty, in the kind's order
    bool keywords = false;          // keywords needed and none there
    bool shotDate = false;          // the shot date needed and unknown

    bool isEmpty() const { return fields.empty() && !keywords && !shotDate; }
    bool operator==(const Missing&) const = default;
};

// The issues of one photo in declaration order, each at most once. `shotYear` is the year of the
// shot date when the photo has one; `knownAuthors` are the user's own names.
std::vector<RightsIssue> check(const IPTCFields& fields, std::optional<int> shotYear,
                               const std::vector<std::string>& knownAuthors, JobKind kind);
// What the kind requires and the photo lacks.
Missing missing(const IPTCFields& fields, std::optional<int> shotYear, JobKind kind);
// The years a copyright notice names, in its order; a range written with a dash is filled in.
std::vector<int> copyrightYears(std::string_view notice);
// The year after `year` when the notice writes it in two digits after it ("2019-20", "2024/25").
std::optional<int> nextYear(std::string_view notice, int year);

}  // namespace RightsCheck

}  // namespace varnelt

template <>
struct std::hash<varnelt::RightsIssue> {
    std::size_t operator()(varnelt::RightsIssue issue) const noexcept {
        return std::hash<std::string_view>{}(varnelt::toText(issue));
    }
};

template <>
struct std::hash<varnelt::JobKind> {
    std::size_t operator()(varnelt::JobKind kind) const noexcept {
        return std::hash<std::string_view>{}(varnelt::toText(kind));
    }
};

template <>
struct std::hash<varnelt::RightsCheck::Missing> {
    std::size_t operator()(const varnelt::RightsCheck::Missing& missing) const noexcept;
};
