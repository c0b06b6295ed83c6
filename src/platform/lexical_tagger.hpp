#pragma once
// Lexical classes of the words of a short Italian or English text: numbers, common nouns and
// the rest. ApertiumTagger runs Apertium's morphological analyser, Constraint Grammar and
// part-of-speech tagger as long-lived processes; WordShapeTagger stands in where Apertium is
// not installed and never lets through what the real tagger would stop.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt {

enum class LexicalClass : std::uint8_t { number, noun, other };

struct LexicalToken {
    std::string text;  // as written in the text
    LexicalClass lexicalClass = LexicalClass::other;

    friend bool operator==(const LexicalToken&, const LexicalToken&) = default;
};

enum class TextLanguage : std::uint8_t { italian, english };

namespace lexical {

// Articles, prepositions and conjunctions by which the language of a text is told; "a" and
// "in" belong to both languages.
const std::vector<std::string_view>& functionWords(TextLanguage language);
// The language with more function words among the folded words of the text; Italian on a tie.
TextLanguage detectLanguage(std::string_view text);
// The words of a text: maximal runs of letters and numbers (apostrophes separate words).
std::vector<std::string_view> words(std::string_view text);

}  // namespace lexical

class LexicalTagger {
public:
    virtual ~LexicalTagger() = default;
    // The words of the text in order, each with its class; punctuation and white space are left
    // out. The language is detected from the text. Never throws for any UTF-8 text.
    virtual std::vector<LexicalToken> tag(std::string_view text) = 0;

    // Apertium when it is installed, otherwise the word-shape tagger; one for the process.
    static LexicalTagger& shared();
};

// Without a dictionary: a word that starts with a number is a number, a word that starts with a
// lower-case letter and folds to more than 3 characters is a noun, anything else is other.
class WordShapeTagger : public LexicalTagger {
public:
    std::vector<LexicalToken> tag(std::string_view text) override;
};

class LexicalTaggerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace apertium {

// One lexical unit of Apertium's stream format, "^surface/lemma<tag><tag>$".
struct Unit {
    std::string surface;            // unescaped
    std::vector<std::string> tags;  // of the first analysis, without the angle brackets
    bool unknown = false;           // "*" analysis: not in the dictionary

    friend bool operator==(const Unit&, const Unit&) = default;
};

// Reads a tagged stream; text between units is skipped. Throws LexicalTaggerError for a unit
// that is not closed, an escape at the end, a unit without an analysis or an unclosed tag.
std::vector<Unit> readStream(std::string_view stream);
// Escapes the stream's reserved characters and drops NUL, which ends a block.
std::string escape(std::string_view text);
// number for <num>; noun for <n> and for an unknown word starting with a lower-case letter.
LexicalClass classOf(const Unit& unit);

}  // namespace apertium

class ApertiumTagger : public LexicalTagger {
public:
    // The data folders are looked for under `dataRoot`; the programs on PATH.
    explicit ApertiumTagger(std::filesystem::path dataRoot = "/usr/share/apertium",
                            std::chrono::milliseconds limit = std::chrono::seconds(5));
    ~ApertiumTagger() override;
    ApertiumTagger(const ApertiumTagger&) = delete;
    ApertiumTagger& operator=(const ApertiumTagger&) = delete;

    // Whether the programs and the data of both languages are there.
    static bool isInstalled(const std::filesystem::path& dataRoot = "/usr/share/apertium");

    // When a pipeline fails or runs past the limit it is stopped (and started again on the next
    // call), and this call answers as WordShapeTagger does.
    std::vector<LexicalToken> tag(std::string_view text) override;
    // As tag, but throws LexicalTaggerError instead of falling back.
    std::vector<LexicalToken> tagStrictly(std::string_view text);

private:
    struct Pipeline;
    std::filesystem::path dataRoot_;
    std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::unique_ptr<Pipeline> pipelines_[2];
};

}  // namespace varnelt
