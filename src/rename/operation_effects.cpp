// Internal to the rename engine: what each operation does to a name, before protected blocks
// are considered. Below protected_blocks, which runs these effects on a masked name.
#include "rename/operation_effects.hpp"

#include <algorithm>
#include <chrono>

#include "platform/regex.hpp"
#include "platform/unicode.hpp"
#include "rename/blocked_name.hpp"
#include "rename/characters.hpp"
#include "rename/text_locating.hpp"
#include "rename/user_patterns.hpp"

namespace varnelt::RenameEngine {

namespace {

using Op = RenameOperation;
using RenameText::Characters;

// The base being edited, in Normalization Form C, with its character boundaries (found the first
// time an effect asks: a regular expression works on the text alone).
struct Base {
    std::string text;

    explicit Base(std::string t) : text(std::move(t)) {}
    // The cached boundaries belong to this object's text, so a Base is neither copied nor moved,
    // and neither is the Effects that holds one.
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    // Filled from a const method and not refreshed later: the text must stay as it is while the
    // boundaries are in use.
    const Characters& characters() const {
        if (!characters_) characters_.emplace(text);
        return *characters_;
    }
    std::size_t count() const { return characters().count(); }
    std::size_t byteAt(std::size_t character) const { return characters().offset(character); }
    // The text with bytes [from, to) replaced.
    std::string replaced(std::size_t from, std::size_t to, std::string_view with) const {
        return text.substr(0, from) + std::string(with) + text.substr(to);
    }

private:
    mutable std::optional<Characters> characters_;
};

// Replaces the character ranges (in order, without overlap) by `with`.
std::string replaceRanges(const Base& b, const std::vector<CharacterRange>& ranges, std::string_view with) {
    std::string out;
    // The byte up to which the base has been handled. For a-b-c with ranges [1,2) and [3,4) and a
    // plus sign, the result is a+b+c; ranges out of order would make from - copied wrap around.
    std::size_t copied = 0;
    for (const auto& r : ranges) {
        const std::size_t from = b.byteAt(r.start), to = b.byteAt(r.end);
        out.append(b.text, copied, from - copied);
        out.append(with);
        copied = to;
    }
    out.append(b.text, copied);
    return out;
}

std::string joined(const std::vector<NameToken>& tokens) {
    std::string out;
    for (const auto& t : tokens) out += t.text;
    return out;
}

// Byte offset where token k starts.
std::size_t tokenStart(const std::vector<NameToken>& tokens, std::size_t k) {
    // Works because the tokens, separators included, follow one another without gaps: with IMG, _
    // and 12, token 2 starts at byte 4.
    std::size_t at = 0;
    for (std::size_t i = 0; i < k; ++i) at += tokens[i].text.size();
    return at;
}

bool isWhiteCharacter(std::string_view character) {
    // A single ASCII byte needs no decoding; for a longer character the first scalar decides, so a
    // space with a combining mark still counts as white.
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80)
        return unicode::hasWhiteSpaceProperty(static_cast<unsigned char>(character[0]));
    const auto first = RenameText::firstScalar(character);
    return first && unicode::hasWhiteSpaceProperty(*first);
}

std::string firstUpperRestLower(std::string_view text) {
    const Characters c(text);
    if (c.count() == 0) return {};
    return unicode::uppercased(c.at(0)) + unicode::lowercased(c.slice(1, c.count()));
}

std::string changeCaseOf(std::string_view text, CaseStyle style, const std::vector<std::string>& separators) {
    switch (style) {
    case CaseStyle::upper: return unicode::uppercased(text);
    case CaseStyle::lower: return unicode::lowercased(text);
    case CaseStyle::title: {
        // Title case works block by block and leaves the separators alone: with _ as separator,
        // my_FILE becomes My_File.
        auto blocked = BlockedName::split(text, separators);
        for (auto& token : blocked.tokens)
            if (token.kind == NameToken::Kind::block) token.text = firstUpperRestLower(token.text);
        return blocked.text();
    }
    }
    return std::string(text);
}

std::string withoutLeadingDots(std::string_view text) {
    const Characters c(text);
    // ..tar.gz becomes tar.gz, as dots after the first other character stay; a text of dots alone
    // gives an empty extension.
    std::size_t i = 0;
    while (i < c.count() && c.at(i) == ".") ++i;
    return std::string(c.slice(i, c.count()));
}

std::size_t clampToLength(std::int64_t n, std::size_t length) {
    // Negative values leave first, so the unsigned comparison below can't take -1 for a huge
    // number: with length 5, -1 gives 0 and 9 gives 5.
    if (n <= 0) return 0;
    return static_cast<std::uint64_t>(n) >= length ? length : static_cast<std::size_t>(n);
}

// What an effect gives: a new base, or the name unchanged (with an issue, possibly).
struct Effect {
    // An absent value keeps what the name had, while an empty string is a real result, such as a
    // base deleted whole.
    std::optional<std::string> base;
    std::optional<std::string> ext;
    std::optional<OperationIssue> issue;
};

Effect unchanged(std::optional<OperationIssue> issue = std::nullopt) { return {std::nullopt, std::nullopt, issue}; }
Effect newBase(std::string base) { return {std::move(base), std::nullopt, std::nullopt}; }

// A visitor with one overload per operation, used for a single name. The overloads read the base
// and hand back an Effect without altering it. Text locating gives ranges in characters, which
// byteAt turns into bytes; block lookups give an index into the tokens, separators included. An
// anchor or block that isn't found leaves the name unchanged and raises no issue.
class Effects {
public:
    // The base is composed here and the extension is kept as given. Context and patterns are held
    // by reference and must outlive the object.
    Effects(const FileName& name, const OperationContext& context, UserPatterns& patterns)
        : b_(unicode::nfc(name.base)), ext_(name.ext), context_(context), patterns_(patterns) {}

    Effect operator()(const Op::Insert& o) const {
        const auto at = insertionByte(o.at);
        if (!at) return unchanged();
        // Composing the new text alone isn't enough: a combining acute put after e joins with it
        // only when plainOutcome composes the result.
        return newBase(b_.replaced(*at, *at, unicode::nfc(o.text)));
    }

    Effect operator()(const Op::DeleteBlock& o) const {
        auto tokens = split();
        const auto k = TextLocating::blockIndex(o.block, tokens);
        if (!k) return unchanged();
        // The block and the separator after it; the last block takes the separator before it.
        auto first = tokens.begin() + static_cast<std::ptrdiff_t>(*k), last = first + 1;
        // In a_b_c, block b is token 2 and goes with token 3, leaving a_c; c is token 4 and takes
        // token 3, leaving a_b. A lone block goes by itself and leaves an empty base.
        if (*k + 1 < tokens.size()) ++last;
        else if (*k > 0) --first;
        tokens.erase(first, last);
        return newBase(joined(tokens));
    }

    Effect operator()(const Op::DeleteText& o) const {
        const auto ranges = TextLocating::countedRanges(o.anchor, b_.text, &patterns_);
        if (ranges.empty()) return unchanged();
        return newBase(replaceRanges(b_, ranges, ""));
    }

    Effect operator()(const Op::DeleteCharacters& o) const {
        const std::size_t length = b_.count();
        // The two ends are clamped separately, so a negative start uses up part of the count: from
        // -2 with count 3 deletes just the first character.
        const std::size_t s = clampToLength(o.from, length);
        std::int64_t end = 0;
        // A sum past the integer range lies past the end.
        const std::size_t e = __builtin_add_overflow(o.from, std::max<std::int64_t>(0, o.count), &end)
                                  ? length
                                  : clampToLength(end, length);
        if (e <= s) return newBase(b_.text);
        return newBase(b_.replaced(b_.byteAt(s), b_.byteAt(e), ""));
    }

    Effect operator()(const Op::DeleteBetween& o) const {
        const auto m1 = TextLocating::singleRange(o.first, b_.text, &patterns_);
        if (!m1) return unchanged();
        std::vector<CharacterRange> candidates;
        for (const auto& r : TextLocating::allRanges(o.second.text, o.second.caseSensitive, b_.text, &patterns_))
            if (r.start >= m1->end) candidates.push_back(r);
        if (candidates.empty()) return unchanged();
        // For a(b)c) between ( and ), the last occurrence leaves a() and another choice leaves
        // a()c); inclusive cuts the anchors too and gives a or ac).
        const auto m2 = o.second.occurrence == Occurrence::last ? candidates.back() : candidates.front();
        const std::size_t from = o.inclusive ? m1->start : m1->end, to = o.inclusive ? m2.end : m2.start;
        return newBase(b_.replaced(b_.byteAt(from), b_.byteAt(to), ""));
    }

    Effect operator()(const Op::DeleteBefore& o) const {
        const auto m = TextLocating::singleRange(o.anchor, b_.text, &patterns_);
        if (!m) return unchanged();
        // With ab-cd and the anchor -, this keeps -cd, or cd when inclusive.
        return newBase(b_.text.substr(b_.byteAt(o.inclusive ? m->end : m->start)));
    }

    Effect operator()(const Op::DeleteAfter& o) const {
        const auto m = TextLocating::singleRange(o.anchor, b_.text, &patterns_);
        if (!m) return unchanged();
        // The mirror case: ab-cd keeps ab-, or ab when inclusive.
        return newBase(b_.text.substr(0, b_.byteAt(o.inclusive ? m->start : m->end)));
    }

    Effect operator()(const Op::Replace& o) const {
        const auto ranges = TextLocating::countedRanges(o.anchor, b_.text, &patterns_);
        if (ranges.empty()) return unchanged();
        return newBase(replaceRanges(b_, ranges, unicode::nfc(o.with)));
    }

    Effect operator()(const Op::ReplaceRegex& o) const {
        // regex, charge and refuse must be given the same composed pattern and case flag, or time
        // and refusals would be booked on another pattern.
        const std::string pattern = unicode::nfc(o.pattern), replacement = unicode::nfc(o.replacementTemplate);
        const bool caseInsensitive = !o.caseSensitive;
        const auto regex = patterns_.regex(pattern, caseInsensitive);
        if (!regex) return unchanged(OperationIssue::invalidPattern());
        std::vector<RegexMatch> matches;
        const auto started = std::chrono::steady_clock::now();
        try {
            matches = regex->allMatches(b_.text);
            patterns_.charge(pattern, caseInsensitive, std::chrono::steady_clock::now() - started);
        } catch (const RegexError&) {
            // Past the time limit or ICU's stack limit: refused for the rest of the preview.
            patterns_.refuse(pattern, caseInsensitive);
            return unchanged(OperationIssue::invalidPattern());
        }
        if (matches.empty()) return unchanged();
        // The empty case has returned already, so begin() + 1 and end() - 1 are valid; another
        // occurrence value keeps the whole list.
        if (o.occurrence == Occurrence::first) matches.erase(matches.begin() + 1, matches.end());
        else if (o.occurrence == Occurrence::last) matches.erase(matches.begin(), matches.end() - 1);
        // The regular expression works on code points: a match may cut a character.
        std::string out;
        std::size_t copied = 0;
        try {
            for (const auto& m : matches) {
                // A match that starts before the last one ended would make m.begin() - copied wrap
                // around, so the whole operation is given up instead.
                if (m.begin() < copied || m.end() > b_.text.size()) return unchanged(OperationIssue::invalidPattern());
                out.append(b_.text, copied, m.begin() - copied);
                // The replacement is a template: pattern (\d+)-(\d+) with $2-$1 turns 12-34 into
                // 34-12.
                regex->appendReplacement(out, b_.text, m, replacement);
                copied = m.end();
            }
        } catch (const RegexError&) {
            return unchanged(OperationIssue::invalidPattern());  // "$" without a group, a missing group
        }
        out.append(b_.text, copied);
        return newBase(std::move(out));
    }

    Effect operator()(const Op::ReplaceBlock& o) const {
        auto tokens = split();
        const auto k = TextLocating::blockIndex(o.block, tokens);
        if (!k) return unchanged();
        // The separators around the block stay: an empty text turns a_b_c into a__c, where
        // DeleteBlock would give a_c.
        tokens[*k].text = unicode::nfc(o.with);
        return newBase(joined(tokens));
    }

    Effect operator()(const Op::ReplaceBefore& o) const {
        const auto m = TextLocating::singleRange(o.anchor, b_.text, &patterns_);
        if (!m) return unchanged();
        // The anchor itself stays: ab-cd with X before - gives X-cd.
        return newBase(unicode::nfc(o.with) + b_.text.substr(b_.byteAt(m->start)));
    }

    Effect operator()(const Op::ReplaceAfter& o) const {
        const auto m = TextLocating::singleRange(o.anchor, b_.text, &patterns_);
        if (!m) return unchanged();
        return newBase(b_.text.substr(0, b_.byteAt(m->end)) + unicode::nfc(o.with));
    }

    Effect operator()(const Op::MoveBlock& o) const {
        auto tokens = split();
        const auto k = TextLocating::blockIndex(o.block, tokens);
        if (!k) return unchanged();
        std::vector<std::size_t> blockTokens;
        std::vector<std::string> texts;
        std::size_t moving = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].kind != NameToken::Kind::block) continue;
            if (i == *k) moving = texts.size();
            blockTokens.push_back(i);
            texts.push_back(tokens[i].text);
        }
        std::string text = std::move(texts[moving]);
        texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(moving));
        // toIndex counts among the blocks left after the removal, so a value past their number
        // means the last place.
        texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(clampToLength(o.toIndex, texts.size())),
                     std::move(text));
        // Texts go back into the block tokens while separators keep their places: moving a to
        // index 2 in a_b-c gives b_c-a.
        for (std::size_t j = 0; j < blockTokens.size(); ++j) tokens[blockTokens[j]].text = std::move(texts[j]);
        return newBase(joined(tokens));
    }

    Effect operator()(const Op::ChangeCase& o) const {
        return newBase(changeCaseOf(b_.text, o.style, context_.separators));
    }

    Effect operator()(const Op::CollapseWhitespace&) const {
        std::string out, piece;
        const auto flush = [&] {
            if (piece.empty()) return;
            // A space goes only between two pieces, so white space at either end vanishes and a
            // run inside becomes one space.
            if (!out.empty()) out += ' ';
            out += piece;
            piece.clear();
        };
        for (std::size_t i = 0; i < b_.count(); ++i) {
            const auto c = b_.characters().at(i);
            if (isWhiteCharacter(c)) flush();
            else piece.append(c);
        }
        flush();
        return newBase(std::move(out));
    }

    // The two switches are the reverse of those NameKey::of passes: accents go and case stays.
    Effect operator()(const Op::RemoveAccents&) const { return newBase(unicode::fold(b_.text, false, true)); }

    Effect operator()(const Op::RemoveInvalidCharacters& o) const {
        const std::string replacement = unicode::nfc(o.replacement);
        std::string out;
        for (std::size_t i = 0; i < b_.count(); ++i) {
            const auto c = b_.characters().at(i);
            const std::u32string scalars = unicode::toUTF32(c);
            // One control scalar marks the whole character: a carriage return with its line feed
            // is one character and gets one replacement.
            const bool invalid = c == "/" || c == ":" || std::any_of(scalars.begin(), scalars.end(), [](char32_t s) {
                                     return unicode::isControl(s);
                                 });
            out.append(invalid ? std::string_view(replacement) : c);
        }
        return newBase(std::move(out));
    }

    Effect operator()(const Op::Truncate& o) const {
        // White space at the new end is dropped after the cut: ab cd cut to 3 becomes ab. A base
        // shorter than the limit loses its trailing white space too, and a limit of zero or less
        // leaves an empty base.
        std::size_t keep = clampToLength(o.maxCharacters, b_.count());
        while (keep > 0 && isWhiteCharacter(b_.characters().at(keep - 1))) --keep;
        return newBase(b_.text.substr(0, b_.byteAt(keep)));
    }

    Effect operator()(const Op::RemoveEmoji&) const {
        std::string out;
        for (std::size_t i = 0; i < b_.count(); ++i) {
            const auto c = b_.characters().at(i);
            const std::u32string scalars = unicode::toUTF32(c);
            const bool presentation =
                std::any_of(scalars.begin(), scalars.end(), [](char32_t s) { return unicode::isEmojiPresentation(s); });
            // Digits have the Emoji property as well, so that alone isn't enough: a plain 1 stays,
            // while 1 with the keycap mark 0x20E3 goes, as does a text-style heart once 0xFE0F
            // asks for its emoji form.
            const bool styled =
                !scalars.empty() && unicode::isEmoji(scalars.front()) &&
                std::any_of(scalars.begin(), scalars.end(), [](char32_t s) { return s == 0xFE0F || s == 0x20E3; });
            if (!presentation && !styled) out.append(c);
        }
        return newBase(std::move(out));
    }

    Effect operator()(const Op::SetExtension& o) const { return {std::nullopt, withoutLeadingDots(o.extension), {}}; }

    Effect operator()(const Op::ChangeExtensionCase& o) const {
        // The dot is the only separator here, whatever the context holds, so title case turns
        // tar.gz into Tar.Gz.
        static const std::vector<std::string> dot = {"."};
        return {std::nullopt, changeCaseOf(unicode::nfc(ext_), o.style, dot), {}};
    }

    // The composed base and the extension, taken once the effect is known.
    std::string takeBase() { return std::move(b_.text); }
    std::string takeExtension() { return std::move(ext_); }

private:
    std::vector<NameToken> split() const { return BlockedName::split(b_.text, context_.separators).tokens; }

    // The byte offset in the base where insert puts its text, or none.
    std::optional<std::size_t> insertionByte(const InsertPosition& at) const {
        using P = InsertPosition;
        switch (at.kind()) {
        case P::Case::start: return 0;
        case P::Case::end: return b_.text.size();
        // Indexes outside the base are clamped: a negative one inserts at the start, one past the
        // end appends.
        case P::Case::index: return b_.byteAt(clampToLength(std::get<P::Index>(at.payload).n, b_.count()));
        case P::Case::before:
        case P::Case::after: {
            const auto& anchor = at.kind() == P::Case::before ? std::get<P::Before>(at.payload).anchor
                                                              : std::get<P::After>(at.payload).anchor;
            const auto m = TextLocating::singleRange(anchor, b_.text, &patterns_);
            if (!m) return std::nullopt;
            return b_.byteAt(at.kind() == P::Case::before ? m->start : m->end);
        }
        case P::Case::beforeBlock:
        case P::Case::afterBlock: {
            const auto& ref = at.kind() == P::Case::beforeBlock ? std::get<P::BeforeBlock>(at.payload).block
                                                                : std::get<P::AfterBlock>(at.payload).block;
            const auto tokens = split();
            const auto k = TextLocating::blockIndex(ref, tokens);
            if (!k) return std::nullopt;
            // Token lengths are bytes already, so no byteAt is needed. In a_b, before b is byte 2
            // and after it byte 3.
            const std::size_t start = tokenStart(tokens, *k);
            return at.kind() == P::Case::beforeBlock ? start : start + tokens[*k].text.size();
        }
        }
        return std::nullopt;
    }

    Base b_;
    std::string ext_;
    const OperationContext& context_;
    UserPatterns& patterns_;
};

}  // namespace

OperationOutcome plainOutcome(const RenameOperation& operation, const FileName& name, const OperationContext& context) {
    // Stands in when the context brings no patterns; what is charged or refused then ends with
    // this call, while a shared object can carry it on to later ones.
    UserPatterns own;
    UserPatterns& patterns = context.patterns ? *context.patterns : own;
    Effects effects(name, context, patterns);
    Effect effect = std::visit(effects, operation.payload);
    // Most new texts are composed already: those move into the outcome instead of being copied.
    const auto composed = [](std::string& text) { return unicode::isNFC(text) ? std::move(text) : unicode::nfc(text); };
    // An untouched base was composed by the constructor and needs no check. takeBase moves the
    // text out from under its boundaries, so it has to come after the visit.
    std::string base = effect.base ? composed(*effect.base) : effects.takeBase();
    // An untouched extension still has the form it was given in, so it is composed here; even an
    // operation that changes nothing returns a composed name.
    std::string ext = effect.ext ? composed(*effect.ext) : [&] {
        std::string taken = effects.takeExtension();
        return composed(taken);
    }();
    return {FileName{std::move(base), std::move(ext)}, std::move(effect.issue)};
}

}  // namespace varnelt::RenameEngine
