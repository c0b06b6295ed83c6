/*
 * Wraps ICU's regular expressions for UTF-8 text, with offsets counted in bytes. A pattern is
 * compiled once and never searched with; a search leases a clone from the pool, attaches the text
 * to it, runs ICU and copies the group offsets into a RegexMatch before the clone goes back.
 * Copies of a Regex share the compiled form and the pool, whose lock is held only while a clone is
 * taken or parked, so searches can run side by side. ICU failures become exceptions, with a
 * timeout kept apart from other errors.
 */
#include "platform/regex.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <mutex>
#include <tuple>

#include <unicode/uregex.h>
#include <unicode/utext.h>

namespace varnelt {

namespace {

struct RegexClose {
    void operator()(URegularExpression* r) const { uregex_close(r); }
};
struct UTextClose {
    void operator()(UText* t) const { utext_close(t); }
};
using RegexPtr = std::unique_ptr<URegularExpression, RegexClose>;
using UTextPtr = std::unique_ptr<UText, UTextClose>;

// ICU calls do nothing when handed a status that already holds a failure, so several calls can
// share one status and be checked once at the end. The timeout is tested first because it is a
// failure code too and would otherwise be reported as a general error.
void check(UErrorCode status, const char* what) {
    if (status == U_REGEX_TIME_OUT) throw RegexTimeout("regular expression ran past its time limit");
    if (U_FAILURE(status)) throw RegexError(std::string(what) + ": " + u_errorName(status));
}

UTextPtr openText(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT64_MAX)) throw RegexError("text too long");
    UErrorCode status = U_ZERO_ERROR;
    // An empty view may carry a null data pointer, so ICU is given a real buffer instead. The
    // length is passed explicitly, so the text needs no terminator and may contain NUL.
    static const char empty[1] = {0};
    UTextPtr ut(
        utext_openUTF8(nullptr, text.empty() ? empty : text.data(), static_cast<int64_t>(text.size()), &status));
    check(status, "cannot open text");
    return ut;
}

// Opens the text and hands it to the matcher; the returned text must outlive the search.
UTextPtr attach(URegularExpression* re, std::string_view text) {
    UTextPtr ut = openText(text);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setUText(re, ut.get(), &status);
    check(status, "cannot search text");
    return ut;
}

// Translates the class's own flag bits into ICU's; bits not listed here are ignored.
uint32_t icuFlags(unsigned flags) {
    uint32_t f = 0;
    if (flags & Regex::caseInsensitive) f |= UREGEX_CASE_INSENSITIVE;
    if (flags & Regex::dotMatchesLineSeparators) f |= UREGEX_DOTALL;
    if (flags & Regex::anchorsMatchLines) f |= UREGEX_MULTILINE;
    if (flags & Regex::allowCommentsAndWhitespace) f |= UREGEX_COMMENTS;
    return f;
}

}  // namespace

struct Regex::Impl {
    std::string pattern;
    RegexPtr compiled;  // never matched on; the source of clones
    std::mutex poolLock;
    // Starts empty and grows as leases end. A search that finds no idle clone makes one rather
    // than waiting, so the number in use has no limit here.
    std::vector<RegexPtr> idle;  // clones ready for a search, one per concurrent user
    int32_t timeLimitSteps = 0;  // 0: none; a matcher setting, so each clone gets it

    // An ICU matcher is not safe to share between threads: each search borrows a clone.
    class Lease {
    public:
        // Takes a parked clone if there is one; it already has its time limit, hence the early
        // return. Otherwise a new clone is made after the lock is released, so that cloning does
        // not hold up other searches.
        explicit Lease(Impl& impl) : impl_(impl) {
            {
                std::lock_guard<std::mutex> g(impl_.poolLock);
                if (!impl_.idle.empty()) {
                    re_ = std::move(impl_.idle.back());
                    impl_.idle.pop_back();
                    return;
                }
            }
            UErrorCode status = U_ZERO_ERROR;
            re_.reset(uregex_clone(impl_.compiled.get(), &status));
            check(status, "cannot clone regular expression");
            if (impl_.timeLimitSteps > 0) {
                uregex_setTimeLimit(re_.get(), impl_.timeLimitSteps, &status);
                check(status, "cannot set time limit");
            }
        }
        ~Lease() {
            // Drop the reference to the searched text before the clone is parked.
            UErrorCode status = U_ZERO_ERROR;
            // ICU keeps a pointer to this buffer instead of copying it, and the parked clone
            // outlives the call, so the buffer has to be static.
            static const UChar none[1] = {0};
            uregex_setText(re_.get(), none, 0, &status);
            // A clone that could not be detached from its text is not parked; re_ closes it.
            if (U_FAILURE(status)) return;
            std::lock_guard<std::mutex> g(impl_.poolLock);
            // Caps what is kept, not what may run: after 20 searches at once, 16 clones stay and
            // the other 4 are closed.
            if (impl_.idle.size() < 16) impl_.idle.push_back(std::move(re_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        URegularExpression* get() const { return re_.get(); }

    private:
        Impl& impl_;
        RegexPtr re_;
    };
};

// Groups are stored as offsets, so `text` has to be the text that was searched. A group that took
// no part and one that matched nothing both give an empty view, as does a range that does not fit
// the text, such as 5 to 8 in a text of 6 bytes.
std::string_view RegexMatch::group(std::string_view text, std::size_t g) const {
    if (!matched(g)) return {};
    const auto& [b, e] = *groups[g];
    if (b > e || e > text.size()) return {};
    return text.substr(b, e - b);
}

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_shared<Impl>()) {
    impl_->pattern = std::string(pattern);
    if (pattern.size() > static_cast<std::size_t>(INT32_MAX)) throw RegexError("pattern too long");
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    // Opened over the stored copy and not the caller's view, which may be gone once the
    // constructor returns.
    UTextPtr source = openText(impl_->pattern);  // kept alive with the compiled form
    impl_->compiled.reset(uregex_openUText(source.get(), icuFlags(flags), &parseError, &status));
    if (U_FAILURE(status)) {
        std::string message = "invalid regular expression \"" + impl_->pattern + "\": " + u_errorName(status);
        if (parseError.offset >= 0) message += " near offset " + std::to_string(parseError.offset);
        throw RegexError(message);
    }
}

Regex Regex::fromUser(std::string_view pattern, unsigned flags, std::chrono::milliseconds limit) {
    // The limit is set after compiling but before the object is handed out, so no clone can exist
    // yet that lacks it.
    Regex r(pattern, flags);
    // ICU counts the limit in match steps, each about a millisecond on a current machine.
    const auto steps = limit.count() < 1 ? 1 : (limit.count() > INT32_MAX ? INT32_MAX : limit.count());
    r.impl_->timeLimitSteps = static_cast<int32_t>(steps);
    return r;
}

// The flags are part of the key, since one pattern compiled with different flags matches
// differently. Map entries do not move and none is erased, so the returned reference stays good
// while the cache grows. Compiling happens under the lock, so two threads asking for the same new
// pattern compile it once.
const Regex& Regex::cached(std::string_view pattern, unsigned flags) {
    static std::mutex lock;
    static std::map<std::pair<std::string, unsigned>, Regex, std::less<>> cache;
    std::lock_guard<std::mutex> g(lock);
    auto key = std::make_pair(std::string(pattern), flags);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    Regex compiled(pattern, flags);  // throws before anything is stored
    return cache.emplace(std::move(key), std::move(compiled)).first->second;
}

// Copying shares the Impl; moving leaves impl_ null, which is why the methods test it before use.
Regex::Regex(const Regex&) = default;
Regex& Regex::operator=(const Regex&) = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

const std::string& Regex::pattern() const {
    if (!impl_) throw RegexError("regular expression was moved away");
    return impl_->pattern;
}

namespace {

RegexMatch collect(URegularExpression* re) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU's count leaves out group 0, the whole match, so one more entry is stored. For (a)|(b) on
    // "b" the count is 2 and the entries are 0 to 1, none, 0 to 1.
    const int32_t count = uregex_groupCount(re, &status);
    check(status, "regular expression groups");
    RegexMatch m;
    m.groups.reserve(static_cast<std::size_t>(count) + 1);
    for (int32_t g = 0; g <= count; ++g) {
        const int64_t b = uregex_start64(re, g, &status);
        const int64_t e = uregex_end64(re, g, &status);
        check(status, "regular expression match");
        // ICU reports -1 for a group that took no part in the match.
        if (b < 0 || e < b) m.groups.emplace_back(std::nullopt);
        else m.groups.emplace_back(std::make_pair(static_cast<std::size_t>(b), static_cast<std::size_t>(e)));
    }
    return m;
}

// ICU would move an offset inside a character back to the character's start, before `from`;
// move it forward past that character instead. Stray continuation bytes are characters of their own.
std::size_t nextCharacterStart(std::string_view text, std::size_t from) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Looks back at most 3 bytes for a lead byte, as a UTF-8 character has at most 4. In "è" (C3
    // A8) with `from` 1, the lead C3 announces 2 bytes, more than the 1 stepped back, so the
    // result is 2. If the character found ends at or before `from`, the offset stands.
    for (std::size_t back = 1; back <= 3 && back <= from; ++back) {
        const std::size_t at = from - back;
        const unsigned char lead = byte(at);
        if ((lead & 0xC0) == 0x80) continue;
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length <= back) return from;
        for (std::size_t i = at + 1; i <= from; ++i)
            if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return from;
        return std::min(text.size(), at + length);
    }
    return from;
}

}  // namespace

std::optional<RegexMatch> Regex::firstMatch(std::string_view text, std::size_t from) const {
    if (!impl_) throw RegexError("regular expression was moved away");
    // An offset equal to the size is allowed: an empty match, such as that of $, can still be
    // found there.
    if (from > text.size()) return std::nullopt;
    from = nextCharacterStart(text, from);
    Impl::Lease re(*impl_);
    UTextPtr ut = attach(re.get(), text);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = uregex_find64(re.get(), static_cast<int64_t>(from), &status);
    check(status, "regular expression search");
    if (!found) return std::nullopt;
    return collect(re.get());
}

std::optional<RegexMatch> Regex::matchAt(std::string_view text, std::size_t at) const {
    if (!impl_) throw RegexError("regular expression was moved away");
    // An offset inside a character is refused rather than moved, because a match has to start
    // exactly at `at`.
    if (at > text.size() || nextCharacterStart(text, at) != at) return std::nullopt;
    Impl::Lease re(*impl_);
    UTextPtr ut = attach(re.get(), text);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setRegion64(re.get(), static_cast<int64_t>(at), static_cast<int64_t>(text.size()), &status);
    // Look-behind and anchors see past the region's start, as they do for a search from there.
    uregex_useTransparentBounds(re.get(), true, &status);
    // With "ab" and `at` 1, ^b must not match, though the region starts at b, and (?<=a)b must,
    // because the a is visible.
    uregex_useAnchoringBounds(re.get(), false, &status);
    check(status, "regular expression region");
    // The -1 makes ICU start at the region just set; an index of 0 or more would reset the region
    // first.
    const bool found = uregex_lookingAt64(re.get(), -1, &status);
    // The bounds settings survive a change of text, so they are put back before the clone returns
    // to the pool, where another search may pick it up. A separate status lets this run even when
    // the match failed, for instance on a timeout.
    UErrorCode restored = U_ZERO_ERROR;
    uregex_useTransparentBounds(re.get(), false, &restored);
    uregex_useAnchoringBounds(re.get(), true, &restored);
    check(status, "regular expression match");
    check(restored, "regular expression region");
    if (!found) return std::nullopt;
    return collect(re.get());
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    if (!impl_) throw RegexError("regular expression was moved away");
    Impl::Lease re(*impl_);
    UTextPtr ut = attach(re.get(), text);
    UErrorCode status = U_ZERO_ERROR;
    std::vector<RegexMatch> out;
    while (uregex_findNext(re.get(), &status)) {
        check(status, "regular expression search");
        out.push_back(collect(re.get()));
    }
    // findNext returns false both at the end and on failure; this check keeps a timeout from
    // passing for a complete list.
    check(status, "regular expression search");
    return out;
}

bool Regex::matchesWhole(std::string_view text) const {
    if (!impl_) throw RegexError("regular expression was moved away");
    Impl::Lease re(*impl_);
    UTextPtr ut = attach(re.get(), text);
    UErrorCode status = U_ZERO_ERROR;
    // The match has to reach the end of the text, and ICU backtracks to get there: a|ab matches
    // "ab" whole, although firstMatch would stop after "a".
    const bool whole = uregex_matches64(re.get(), 0, &status);
    check(status, "regular expression match");
    return whole;
}

namespace {

// Works on the UTF-8 bytes so that text outside the matches is copied byte for byte.
void expand(std::string& out, URegularExpression* re, std::string_view text, const RegexMatch& m,
            std::string_view tmpl) {
    // Also the highest valid group number. The callers make sure `groups` is not empty, or this
    // would wrap around.
    const std::size_t groupCount = m.groups.size() - 1;
    for (std::size_t i = 0; i < tmpl.size();) {
        const char c = tmpl[i];
        // A backslash makes the next character literal, so \$ gives a dollar sign; a lone
        // backslash at the end of the template is dropped.
        if (c == '\\') {
            if (i + 1 < tmpl.size()) {
                // Copy the whole escaped character, which may be several bytes.
                std::size_t j = i + 2;
                while (j < tmpl.size() && (static_cast<unsigned char>(tmpl[j]) & 0xC0) == 0x80) ++j;
                out.append(tmpl.substr(i + 1, j - i - 1));
                i = j;
            } else {
                ++i;
            }
            continue;
        }
        if (c != '$') {
            out.push_back(c);
            ++i;
            continue;
        }
        ++i;
        std::size_t group = 0;
        if (i < tmpl.size() && tmpl[i] == '{') {
            const std::size_t close = tmpl.find('}', i + 1);
            if (close == std::string_view::npos || close == i + 1)
                throw RegexError("invalid capture group name in replacement");
            const std::string_view name = tmpl.substr(i + 1, close - i - 1);
            UErrorCode status = U_ZERO_ERROR;
            const int32_t n = uregex_groupNumberFromCName(re, name.data(), static_cast<int32_t>(name.size()), &status);
            if (U_FAILURE(status) || n < 0) throw RegexError("unknown capture group name in replacement");
            group = static_cast<std::size_t>(n);
            i = close + 1;
        } else {
            std::size_t digits = 0;
            while (i < tmpl.size() && tmpl[i] >= '0' && tmpl[i] <= '9') {
                const std::size_t next = group * 10 + static_cast<std::size_t>(tmpl[i] - '0');
                // Digits are taken only while the number names an existing group. With 3 groups,
                // $12 is group 1 followed by a literal 2, while $4 stops before its first digit
                // and is an error.
                if (next > groupCount) break;
                group = next;
                ++digits;
                ++i;
            }
            if (digits == 0) {
                if (i < tmpl.size() && tmpl[i] >= '0' && tmpl[i] <= '9')
                    throw RegexError("replacement names a capture group that does not exist");
                throw RegexError("\"$\" in a replacement must be followed by a group number or name");
            }
        }
        out.append(m.group(text, group));
    }
}

}  // namespace

void Regex::appendReplacement(std::string& out, std::string_view text, const RegexMatch& match,
                              std::string_view replacementTemplate) const {
    if (!impl_) throw RegexError("regular expression was moved away");
    if (match.groups.empty()) throw RegexError("replacement for an empty match record");
    // Nothing is searched here; the clone only serves to look up group names, so no text is
    // attached.
    Impl::Lease re(*impl_);
    expand(out, re.get(), text, match, replacementTemplate);
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    if (!impl_) throw RegexError("regular expression was moved away");
    Impl::Lease re(*impl_);
    UTextPtr ut = attach(re.get(), text);
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    std::size_t copied = 0;
    // Each round copies the text since the last match, then the expanded template. Replacing (\d)
    // by <$1> in "a1b" appends "a", then "<1>", and the tail after the loop adds "b". ICU steps
    // forward after an empty match, so the loop ends for patterns like x* too.
    while (uregex_findNext(re.get(), &status)) {
        check(status, "regular expression search");
        const RegexMatch m = collect(re.get());
        if (m.begin() < copied || m.end() > text.size()) throw RegexError("regular expression match out of order");
        out.append(text.substr(copied, m.begin() - copied));
        expand(out, re.get(), text, m, replacementTemplate);
        copied = m.end();
    }
    check(status, "regular expression search");
    out.append(text.substr(copied));
    return out;
}

std::string escapePattern(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Only ASCII punctuation gets a backslash: a.b becomes a\.b. Before a letter or digit it
        // could create an operator such as \d, and bytes of multi-byte characters have to stay
        // together.
        if (u > 0x20 && u < 0x7F && !std::isalnum(u)) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace varnelt
