#pragma once
// A name format: the rule action that replaces a whole base by a template such as
// {date:yyyyMMdd}_{counter:4}, with its own counter, long-night setting and the switch that adds
// hundredths of a second to date formats. The first pass here puts the number where the counter
// placeholder stands; the result is again a template, rendered with the subject's variables.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "rename/counter.hpp"

namespace varnelt {

struct NameFormat {
    std::string templateText;  // JSON "template"
    Counter counter;           // its position plays no part
    LongNight longNight = LongNight::off();
    bool hundredths = false;

    // {counter}/{contatore} in any case, after Form C.
    static bool isCounterName(std::string_view name);
    // {text}/{testo}: the text pseudo-variable of operation texts.
    static bool isTextName(std::string_view name);
    // HHmmss becomes HHmmssSS: "SS" after the last "ss", unless the format already holds an "S".
    static std::string withHundredths(std::string_view dateFormat);

    // Whether a part of the template is the counter placeholder (also in an invalid template).
    bool usesCounter() const;
    // The first pass with the placeholder replaced by the number with the counter's padding, or
    // by the padding its format gives ({counter:4}); no number: the empty text.
    std::string renderWithNumber(std::optional<std::int64_t> number) const;
    // The first pass with every placeholder replaced by `text`.
    std::string renderWithCounterText(std::string_view text) const;

    // The first pass worked out once for a whole batch: renderWithNumber and usesCounter without
    // parsing the template for each file.
    class Numbering {
    public:
        explicit Numbering(const NameFormat& format);

        bool usesCounter() const { return usesCounter_; }
        // As renderWithNumber.
        std::string text(std::optional<std::int64_t> number) const;
        // As renderWithCounterText.
        std::string withCounterText(std::string_view counterText) const;

    private:
        std::vector<std::string> pieces_;  // the texts around the placeholders, one more than those
        std::vector<Counter> counters_;    // each placeholder's counter, with the padding it asks for
        bool usesCounter_ = false;
    };

    bool operator==(const NameFormat& other) const;
};

// {"template","counter","longNight","hundredths"}; the last two may be absent (off, false).
void to_json(nlohmann::json& j, const NameFormat& format);
void from_json(const nlohmann::json& j, NameFormat& format);

}  // namespace varnelt

template <>
struct std::hash<varnelt::NameFormat> {
    std::size_t operator()(const varnelt::NameFormat& format) const noexcept;
};
