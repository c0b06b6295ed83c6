#pragma once
// Caption drafts from a photo's known facts, a choice of subject labels, and a check that a
// proposed caption says nothing the facts do not support: no number, name or thing that is not
// in them. Italian or English.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lexical_tagger.hpp"

namespace varnelt {

struct CaptionFacts {
    std::vector<std::string> labels;  // subjects, in the caller's order
    // "template" is a word of the language: the field is template_.
    std::optional<std::string> template_;
    std::optional<std::string> note;
    std::vector<std::string> place;  // sublocation, city, country...

    friend bool operator==(const CaptionFacts&, const CaptionFacts&) = default;
};

// Where a caller's notes for caption drafts come from (the result goes into CaptionFacts::note).
class CaptionNoteSource {
public:
    virtual ~CaptionNoteSource() = default;
    virtual std::optional<std::string> note(const std::filesystem::path& photo) = 0;
};

namespace CaptionDraft {

inline constexpr int labelLimit = 20;

// Template, note and place joined by " — ", or else the first three labels.
std::string compose(const CaptionFacts& facts);
// Candidates trimmed, without repeats by folded form nor those left out, at most `limit` (a
// limit of 0 or less cuts nothing).
std::vector<std::string> pickLabels(const std::vector<std::string>& candidates,
                                    const std::vector<std::string>& leaveOut, int limit);
// Whether every number, capitalised name and specific noun of the caption comes from the facts.
bool isGrounded(std::string_view caption, const CaptionFacts& facts, LexicalTagger& tagger);
bool isGrounded(std::string_view caption, const CaptionFacts& facts);  // LexicalTagger::shared()

}  // namespace CaptionDraft

}  // namespace varnelt
