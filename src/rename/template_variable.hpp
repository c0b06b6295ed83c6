#pragma once
// The 35 template variables with their Italian aliases, the context they are evaluated in, and
// the override a variable's format may carry ({city:?=Unknown}). Every value is cleaned: Form C,
// no "/" or ":" (they become "-"), no control characters, no blanks at either end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dates.hpp"
#include "rename/counter.hpp"
#include "rename/file_name.hpp"
#include "rename/rename_subject.hpp"
#include "rename/variable_format.hpp"

namespace varnelt {

// What a variable reads: the subject, its name as the rules so far left it, the calendar of file
// dates, and the subject's shooting day when a long-night setting gave one.
struct VariableContext {
    RenameSubject subject;
    FileName currentName;
    TimeZone calendar;
    std::optional<ShootingDay> day;

    bool operator==(const VariableContext& other) const = default;
};

// A value written inside a variable's format: "format=value", "format?=value" (only when the
// variable has no value), "=value".
struct VariableOverride {
    std::optional<std::string> format;
    std::string value;
    bool onlyIfMissing = false;

    // None without an "=".
    static std::optional<VariableOverride> parse(std::string_view formatText);
    // The format text that writes the override (braces dropped from the value); none when it
    // says nothing.
    std::optional<std::string> formatText() const;

    bool operator==(const VariableOverride& other) const;
};

class TemplateVariable {
public:
    enum Value : std::uint8_t {
        name,
        original,
        folder,
        ext,
        body,
        resolution,
        frame,
        created,
        modified,
        date,
        make,
        model,
        lens,
        serial,
        iso,
        shutter,
        aperture,
        focal,
        city,
        location,
        author,
        title,
        headline,
        duration,
        width,
        height,
        fps,
        codec,
        artist,
        album,
        track,
        year,
        pages,
        subject,
        bib,
    };

    constexpr TemplateVariable(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<TemplateVariable, 35>& allCases();
    // Lenient: Form C and lower case, then the 35 names, then the 31 aliases ("Data", "città").
    static std::optional<TemplateVariable> named(std::string_view name);
    // Exact: only the 35 names as written.
    static std::optional<TemplateVariable> fromText(std::string_view text);
    std::string_view text() const;

    // The variable's value in the context, with the format (and any override in it) applied.
    VariableValue value(const std::optional<std::string>& format, const VariableContext& context) const;

private:
    Value value_;
};

namespace TemplateValues {

// A value's text cleaned for a file name; missing when nothing is left.
VariableValue cleaned(VariableValue value);

}  // namespace TemplateValues

}  // namespace varnelt

template <>
struct std::hash<varnelt::TemplateVariable> {
    std::size_t operator()(varnelt::TemplateVariable variable) const noexcept {
        return static_cast<std::size_t>(variable);
    }
};
template <>
struct std::hash<varnelt::VariableOverride> {
    std::size_t operator()(const varnelt::VariableOverride& override) const noexcept;
};
