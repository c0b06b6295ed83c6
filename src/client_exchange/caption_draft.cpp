/*
 * Composes a caption from a photo's facts, picks labels, and checks a proposed caption against the
 * same facts. The check makes two passes and stops at the first word without support: the tagger's
 * tokens are tested for numbers and common nouns, then the plain words for digits and capitals.
 * Words are compared in folded form. The word sets are built on first use and not changed
 * afterwards.
 */
#include "client_exchange/caption_draft.hpp"

#include <algorithm>
#include <unordered_set>

#include "platform/text_list.hpp"
#include "platform/unicode.hpp"

namespace varnelt::CaptionDraft {

namespace {

using WordSet = std::unordered_set<std::string>;

// Both languages go into one set because the check is not told which one the caption is in. These
// words excuse a capital at the start of a sentence.
const WordSet& functionWords() {
    static const WordSet words = [] {
        WordSet w;
        for (auto language : {TextLanguage::italian, TextLanguage::english})
            for (auto word : lexical::functionWords(language)) w.emplace(word);
        return w;
    }();
    return words;
}

// Looked up by folded form, so entries must be written as folding leaves them. "One" and "uno" are
// not listed and need a fact only when the tagger calls them numbers.
const WordSet& numberWords() {
    static const WordSet words = {
        "due",    "tre",    "quattro", "cinque",  "sei",      "sette", "otto",   "nove",      "dieci",
        "undici", "dodici", "venti",   "trenta",  "cento",    "mille", "decine", "centinaia", "migliaia",
        "two",    "three",  "four",    "five",    "six",      "seven", "eight",  "nine",      "ten",
        "eleven", "twelve", "twenty",  "hundred", "thousand", "dozen", "dozens", "hundreds",  "thousands"};
    return words;
}

// Nouns about the picture itself say nothing of what it shows, so isGrounded asks no fact for
// them.
const WordSet& photoWords() {
    static const WordSet words = {"foto",      "fotografia", "immagine", "scena",  "momento",    "vista",   "scorcio",
                                  "dettaglio", "primo",      "piano",    "photo",  "photograph", "picture", "image",
                                  "scene",     "moment",     "view",     "detail", "shot",       "close"};
    return words;
}

std::string trimmed(std::string_view text) { return std::string(unicode::trimWhiteSpaceAndNewlines(text)); }

std::string capitalisedFirst(const std::string& text) {
    if (text.empty()) return text;
    // Cut at the end of the first grapheme, not the first byte, so that an accented letter is
    // raised whole. The rest of the text keeps its case.
    const auto bounds = unicode::graphemeBoundaries(text);
    const std::size_t end = bounds.size() > 1 ? bounds[1] : text.size();
    return unicode::uppercased(text.substr(0, end)) + text.substr(end);
}

char32_t firstOf(std::string_view text) {
    std::size_t at = 0;
    return text.empty() ? 0 : unicode::decodeOne(text, at);
}

// Counts code points, not bytes, so a letter of several bytes counts once.
std::size_t length(const std::string& folded) { return unicode::toUTF32(folded).size(); }

// Close: equal when short, else a common beginning of 3 (up to 5 characters) or all but 2.
bool isClose(const std::u32string& a, const std::u32string& b) {
    // The shorter word sets the measure. "mare" and "mari" share 3 of 4 and are close; "bambino"
    // and "bambini" share 6 where 5 are enough; "castello" and "castagna" share 4 where 6 are
    // needed.
    const std::size_t m = std::min(a.size(), b.size());
    if (m < 3) return a == b;
    std::size_t common = 0;
    while (common < m && a[common] == b[common]) ++common;
    return m < 6 ? common >= 3 : common >= m - 2;
}

// The part of a token after its last apostrophe, when something follows it.
std::string_view afterApostrophe(std::string_view token) {
    // The later of the two marks decides, and the cut skips the mark's full byte length.
    // "dell'acqua" gives "acqua"; a token ending in its apostrophe, such as "l'", comes back
    // whole.
    std::size_t cut = std::string_view::npos;
    for (std::string_view mark : {std::string_view("'"), std::string_view("\u2019")}) {
        const auto at = token.rfind(mark);
        if (at != std::string_view::npos && (cut == std::string_view::npos || at + mark.size() > cut))
            cut = at + mark.size();
    }
    if (cut == std::string_view::npos || cut >= token.size()) return token;
    return token.substr(cut);
}

}  // namespace

// Blank parts leave no stray separator: template "Wedding", note "first dance" and place "Lucca",
// "", "Italy" give "Wedding — First dance — Lucca, Italy". The template keeps its own case.
std::string compose(const CaptionFacts& facts) {
    std::vector<std::string> placeParts;
    for (const auto& p : facts.place)
        if (auto t = trimmed(p); !t.empty()) placeParts.push_back(std::move(t));
    const std::string place = joined(placeParts, ", ");
    const std::string templ = facts.template_ ? trimmed(*facts.template_) : std::string();
    const std::string note = capitalisedFirst(facts.note ? trimmed(*facts.note) : std::string());
    std::vector<std::string> parts;
    for (const auto* p : {&templ, &note, &place})
        if (!p->empty()) parts.push_back(*p);
    if (!parts.empty()) return joined(parts, " \u2014 ");
    std::vector<std::string> labels;
    for (const auto& l : facts.labels) {
        // Counts the labels kept, so blank ones do not use up the three. With no label left the
        // result is empty.
        if (labels.size() == 3) break;
        if (auto t = trimmed(l); !t.empty()) labels.push_back(std::move(t));
    }
    return capitalisedFirst(joined(labels, ", "));
}

std::vector<std::string> pickLabels(const std::vector<std::string>& candidates,
                                    const std::vector<std::string>& leaveOut, int limit) {
    WordSet seen;
    for (const auto& l : leaveOut) seen.insert(unicode::fold(l));
    std::vector<std::string> kept;
    for (const auto& candidate : candidates) {
        std::string t = trimmed(candidate);
        if (t.empty()) continue;
        // One insert both tests and records the label, so of two spellings with the same folded
        // form the first is kept, in its own spelling.
        if (!seen.insert(unicode::fold(t)).second) continue;
        kept.push_back(std::move(t));
        if (limit > 0 && kept.size() == static_cast<std::size_t>(limit)) break;
    }
    return kept;
}

bool isGrounded(std::string_view caption, const CaptionFacts& facts, LexicalTagger& tagger) {
    std::string factText = joined(facts.labels, " ");
    factText += " " + facts.template_.value_or("") + " " + facts.note.value_or("") + " " + joined(facts.place, " ");
    WordSet factWords;
    std::vector<std::u32string> factScalars;
    for (auto word : lexical::words(factText)) {
        std::string f = unicode::fold(word);
        if (factWords.insert(f).second) factScalars.push_back(unicode::toUTF32(f));
    }
    auto isFact = [&factWords](const std::string& f) { return factWords.count(f) != 0; };

    for (const auto& token : tagger.tag(caption)) {
        const std::string_view part = afterApostrophe(token.text);
        const std::string f = unicode::fold(part);
        // A number must be among the facts exactly; closeness is not enough, since a similar
        // number is a different claim.
        if (token.lexicalClass == LexicalClass::number || numberWords().count(f) != 0) {
            if (!isFact(f)) return false;
            continue;
        }
        // Only nouns in lower case are tested here; capitalised ones wait for the stricter second
        // pass. Closeness lets a singular stand for a plural. With no facts at all, none_of is
        // true and such a noun fails.
        if (token.lexicalClass == LexicalClass::noun && unicode::isLowercase(firstOf(part)) && length(f) > 3 &&
            photoWords().count(f) == 0) {
            const auto scalars = unicode::toUTF32(f);
            if (std::none_of(factScalars.begin(), factScalars.end(),
                             [&scalars](const std::u32string& fact) { return isClose(scalars, fact); }))
                return false;
        }
    }

    const auto words = lexical::words(caption);
    // The gap before a word is measured by pointer, so the words must be views into the caption
    // itself and come in text order.
    const char* previousEnd = caption.data();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const std::string_view between(previousEnd, static_cast<std::size_t>(word.data() - previousEnd));
        const bool sentenceStart = i == 0 || between.find_first_of(".!?") != std::string_view::npos;
        previousEnd = word.data() + word.size();
        const std::string f = unicode::fold(word);
        if (f.empty()) continue;
        const char32_t first = firstOf(word);
        if (unicode::isNumber(first)) {
            if (!isFact(f)) return false;
        } else if (unicode::isUppercase(first)) {
            // In "Il mare a Roma", "Il" passes as a function word opening the sentence, while
            // "Roma" must be a fact. Any other opening word with a capital must be an exact fact
            // too.
            if (!isFact(f) && !(sentenceStart && functionWords().count(f) != 0)) return false;
        }
    }
    // A caption without words is not grounded, although nothing in it failed.
    return !words.empty();
}

bool isGrounded(std::string_view caption, const CaptionFacts& facts) {
    return isGrounded(caption, facts, LexicalTagger::shared());
}

}  // namespace varnelt::CaptionDraft
