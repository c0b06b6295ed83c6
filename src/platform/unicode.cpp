#include "platform/unicode.hpp"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace varnelt::unicode {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one code point at `i`; on a malformed sequence answers nothing and advances past its
// maximal valid prefix (at least one byte), as the Unicode standard recommends for substitution.
bool decodeAt(std::string_view s, std::size_t& i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    }
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // overlong
        else if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;       // overlong
        else if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        ++i;
        return false;
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        if (j >= s.size()) {
            i = j;
            return false;
        }
        const auto b = static_cast<unsigned char>(s[j]);
        const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        if (b < l || b > h) {
            i = j;
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i = j;
    out = cp;
    return true;
}

icu::UnicodeString toICU(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("text too long for Unicode services");
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromICU(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string normalize(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = instance(status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalizer: ") + u_errorName(status));
    icu::UnicodeString out = n->normalize(toICU(text), status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalize: ") + u_errorName(status));
    return fromICU(out);
}

// Neither white space nor a newline in either trim set.
bool isPrintableASCII(char c) { return c > ' ' && c < 0x7F; }

// Every ASCII character but CR (which joins a following LF) is a cluster of its own.
bool oneByteClusters(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    return true;
}

// 3 when a private-use character of the Basic Multilingual Plane (U+E000..U+F8FF) starts at `at`,
// else 0. No cluster or normalization rule touches them: placeholders use them.
std::size_t privateUseLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at + 2 >= text.size() || (byte(at + 2) & 0xC0) != 0x80) return 0;
    const unsigned char lead = byte(at), second = byte(at + 1);
    if (lead == 0xEE && (second & 0xC0) == 0x80) return 3;
    if (lead == 0xEF && second >= 0x80 && second <= 0xA3) return 3;
    return 0;
}

// The byte length of the character at `at` when it is a cluster of its own whatever stands
// around it (ASCII but CR, which joins a following LF, or private use), else 0.
std::size_t loneCharacterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return lead == '\r' ? 0 : 1;
    return privateUseLength(text, at);
}

// Latin text: printable ASCII, U+00A0 to U+02FF but the soft hyphen (a format character),
// private use, and the combining diacritical marks U+0300 to U+036F. There the only cluster rule
// at work is that a mark joins what precedes it, so accented names need no break iterator.
// Calls `each` with the start of every cluster; false as soon as the text is not such text.
template <class F>
bool forEachLatinCluster(std::string_view text, F&& each) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead >= 0x20 && lead < 0x7F) {
            each(at++);
            continue;
        }
        std::size_t next = at;
        char32_t c;
        if (!decodeAt(text, next, c)) return false;
        const bool mark = c >= 0x300 && c <= 0x36F;
        if (!mark && !(c >= 0xA0 && c <= 0x2FF && c != 0xAD) && !(c >= 0xE000 && c <= 0xF8FF)) return false;
        if (!mark || at == 0) each(at);
        at = next;
    }
    return true;
}

// Calls `each` with the start of every character when each is a lone character; false as soon
// as one is not.
template <class F>
bool forEachLoneCharacter(std::string_view text, F&& each) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = loneCharacterLength(text, at);
        if (length == 0) return false;
        each(at);
        at += length;
    }
    return true;
}

// The text with the 26 letters from `first` moved to the 26 from `to`; every other byte kept.
std::string asciiMapped(std::string_view text, char first, char to) {
    std::string out(text);
    // Without a branch, so that the compiler works on many bytes at once.
    const auto from = static_cast<unsigned char>(first);
    const auto shift = static_cast<unsigned char>(to - first);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(u + (static_cast<unsigned char>(u - from) < 26 ? shift : 0));
    }
    return out;
}

struct BreakIteratorClose {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
};
struct UTextClose {
    void operator()(UText* t) const { utext_close(t); }
};

// Opening a break iterator loads rules; each thread keeps one.
UBreakIterator* characterBreaks() {
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorClose> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status)) {
            iterator.reset();
            throw std::runtime_error(std::string("ICU break iterator: ") + u_errorName(status));
        }
    }
    return iterator.get();
}

// Walks the cluster boundaries of text after 0; stops when visit answers false.
template <class Visit>
void forEachBoundary(std::string_view text, Visit visit) {
    if (text.empty()) return;
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("text too long for Unicode services");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextClose> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU text: ") + u_errorName(status));
    UBreakIterator* bi = characterBreaks();
    ubrk_setUText(bi, ut.get(), &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU break iterator: ") + u_errorName(status));
    ubrk_first(bi);
    for (int32_t b = ubrk_next(bi); b != UBRK_DONE; b = ubrk_next(bi)) {
        if (!visit(static_cast<std::size_t>(b))) break;
    }
    // Leave no pointer to the caller's text behind.
    ubrk_setText(bi, nullptr, 0, &status);
}

}  // namespace

bool isASCII(std::string_view text) {
    // Eight bytes at a time: nearly every name the rename engine touches comes through here.
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        if (word & 0x8080808080808080u) return false;
    }
    for (; at < text.size(); ++at)
        if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
    return true;
}

std::string nfc(std::string_view text) {
    if (isNFC(text)) return std::string(text);
    return normalize(text, &icu::Normalizer2::getNFCInstance);
}

bool isNFC(std::string_view text) {
    // Below U+0300 every character is its own Normalization Form C and combines with nothing
    // (no mark, no jamo): most accented names need no ICU. So is private use.
    // First the common case: ASCII, eight bytes at a time, well-formed pairs below U+0300 (leads
    // C2 to CB), and the private-use placeholders.
    std::size_t quick = 0;
    while (quick < text.size()) {
        if (quick + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + quick, 8);
            if (!(word & 0x8080808080808080u)) {
                quick += 8;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(text[quick]);
        if (lead < 0x80) {
            ++quick;
        } else if (lead >= 0xC2 && lead <= 0xCB && quick + 1 < text.size() &&
                   (static_cast<unsigned char>(text[quick + 1]) & 0xC0) == 0x80) {
            quick += 2;
        } else if (privateUseLength(text, quick) == 3) {
            quick += 3;
        } else {
            break;
        }
    }
    if (quick == text.size()) return true;
    bool plain = true;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c;
        if (!decodeAt(text, at, c)) return false;  // nfc() turns malformed bytes into U+FFFD
        if (c >= 0x300 && (c < 0xE000 || c > 0xF8FF)) plain = false;
    }
    if (plain) return true;
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    const UBool normalized =
        n->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return U_SUCCESS(status) && normalized;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isNFC(a) && isNFC(b)) return false;
    return nfc(a) == nfc(b);
}
std::string nfd(std::string_view text) { return normalize(text, &icu::Normalizer2::getNFDInstance); }

namespace {

// The case folding of text made only of ASCII and Latin-1 (U+0080 to U+00FF) but the micro
// sign, which folds to Greek: the capitals U+00C0 to U+00DE (not ×) move down by 0x20, ß becomes
// "ss". The result is in Normalization Form C, as all of it is below U+0300. Absent for other text.
std::optional<std::string> latin1FoldedGrowing(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            out.push_back(lead >= 'A' && lead <= 'Z' ? static_cast<char>(lead + 0x20) : static_cast<char>(lead));
            continue;
        }
        if ((lead != 0xC2 && lead != 0xC3) || at + 1 >= text.size()) return std::nullopt;
        const auto trail = static_cast<unsigned char>(text[at + 1]);
        if ((trail & 0xC0) != 0x80) return std::nullopt;
        const char32_t c = static_cast<char32_t>(((lead & 0x1F) << 6) | (trail & 0x3F));
        ++at;
        if (c == 0xB5) return std::nullopt;
        if (c == 0xDF) {
            out += "ss";
        } else {
            out.push_back(static_cast<char>(lead));
            out.push_back(static_cast<char>(c >= 0xC0 && c <= 0xDE && c != 0xD7 ? trail + 0x20 : trail));
        }
    }
    return out;
}

// As latin1FoldedGrowing, folding a copy in place: only ß makes the text longer, and it takes
// the long way.
std::optional<std::string> latin1Folded(std::string_view text) {
    std::string out(text);
    for (std::size_t at = 0; at < out.size(); ++at) {
        const auto lead = static_cast<unsigned char>(out[at]);
        if (lead < 0x80) {
            if (lead >= 'A' && lead <= 'Z') out[at] = static_cast<char>(lead + 0x20);
            continue;
        }
        if ((lead != 0xC2 && lead != 0xC3) || at + 1 >= out.size()) return std::nullopt;
        const auto trail = static_cast<unsigned char>(out[at + 1]);
        if ((trail & 0xC0) != 0x80) return std::nullopt;
        const char32_t c = static_cast<char32_t>(((lead & 0x1F) << 6) | (trail & 0x3F));
        if (c == 0xB5) return std::nullopt;
        if (c == 0xDF) return latin1FoldedGrowing(text);
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) out[at + 1] = static_cast<char>(trail + 0x20);
        ++at;
    }
    return out;
}

// Case folding (when asked) then Normalization Form C, of valid UTF-8.
std::string foldCaseUTF8(std::string_view text, bool caseInsensitive) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("text too long for Unicode services");
    UErrorCode status = U_ZERO_ERROR;
    std::string folded;
    if (caseInsensitive) {
        icu::StringByteSink<std::string> sink(&folded, static_cast<int32_t>(text.size()));
        icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                               sink, nullptr, status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU case folding: ") + u_errorName(status));
    } else {
        folded = text;
    }
    if (isNFC(folded)) return folded;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalizer: ") + u_errorName(status));
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(folded.size()));
    n->normalizeUTF8(0, icu::StringPiece(folded.data(), static_cast<int32_t>(folded.size())), sink, nullptr, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalize: ") + u_errorName(status));
    return out;
}

}  // namespace

std::string fold(std::string_view text, bool caseInsensitive, bool diacriticInsensitive) {
    // Names, tokens and codes are mostly ASCII: there folding only lowers A to Z, and no ICU text
    // has to be built.
    if (isASCII(text)) return caseInsensitive ? asciiMapped(text, 'A', 'a') : std::string(text);
    // Name keys fold case alone: ICU does that on the UTF-8 itself, with no UTF-16 round trip.
    // Malformed text takes the long way, which turns each bad sequence into U+FFFD.
    if (!diacriticInsensitive && caseInsensitive)
        if (auto folded = latin1Folded(text)) return *std::move(folded);
    if (!diacriticInsensitive && isValidUTF8(text)) return foldCaseUTF8(text, caseInsensitive);
    icu::UnicodeString s = toICU(text);
    // Case first: folding can itself yield combining marks (İ becomes i + U+0307).
    if (caseInsensitive) s.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    if (diacriticInsensitive) {
        const icu::Normalizer2* nfdN = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalizer: ") + u_errorName(status));
        icu::UnicodeString decomposed = nfdN->normalize(s, status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalize: ") + u_errorName(status));
        icu::UnicodeString kept;
        for (int32_t i = 0; i < decomposed.length();) {
            const UChar32 c = decomposed.char32At(i);
            if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
            i += U16_LENGTH(c);
        }
        s = kept;
    }
    const icu::Normalizer2* nfcN = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalizer: ") + u_errorName(status));
    icu::UnicodeString composed = nfcN->normalize(s, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalize: ") + u_errorName(status));
    return fromICU(composed);
}

std::string lowercased(std::string_view text) {
    if (isASCII(text)) return asciiMapped(text, 'A', 'a');
    icu::UnicodeString s = toICU(text);
    s.toLower(icu::Locale::getRoot());
    return fromICU(s);
}

std::string uppercased(std::string_view text) {
    if (isASCII(text)) return asciiMapped(text, 'a', 'A');
    icu::UnicodeString s = toICU(text);
    s.toUpper(icu::Locale::getRoot());
    return fromICU(s);
}

bool isWhiteSpace(char32_t c) {
    if (c < 0x80) return c == U'\t' || c == U' ';
    if (c > 0x10FFFF) return false;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhiteSpaceOrNewline(char32_t c) {
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    return isWhiteSpace(c);
}

namespace {

std::string_view trim(std::string_view text, bool (*member)(char32_t)) {
    // Most texts begin and end with a printable ASCII character: nothing to trim.
    if (text.empty() || (isPrintableASCII(text.front()) && isPrintableASCII(text.back()))) return text;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        char32_t c;
        if (!decodeAt(text, next, c) || !member(c)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Back up to the lead byte of the last code point (at most three continuation bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t next = start;
        char32_t c;
        if (!decodeAt(text, next, c) || next != end || !member(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) { return trim(text, &isWhiteSpace); }

bool isLetter(char32_t c) { return c <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

bool isNumber(char32_t c) { return c <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

bool isControl(char32_t c) {
    if (c < 0x80) return c < 0x20 || c == 0x7F;  // the ASCII controls, without asking ICU
    return c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR;
}

bool isFormat(char32_t c) { return c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR; }

bool hasWhiteSpaceProperty(char32_t c) {
    return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isEmoji(char32_t c) { return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI); }

bool isEmojiPresentation(char32_t c) {
    return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

bool isLowercase(char32_t c) { return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }

bool isUppercase(char32_t c) { return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

char32_t decodeOne(std::string_view text, std::size_t& at) {
    char32_t c;
    return decodeAt(text, at, c) ? c : replacementCharacter;
}
std::string_view trimWhiteSpaceAndNewlines(std::string_view text) { return trim(text, &isWhiteSpaceOrNewline); }

std::string removingWhiteSpaceAndNewlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    if (isASCII(text)) {
        for (const char c : text)
            if (c != ' ' && (c < '\t' || c > '\r')) out.push_back(c);
        return out;
    }
    for (const char32_t c : toUTF32(text))
        if (!isWhiteSpaceOrNewline(c)) appendUTF8(out, c);
    return out;
}

std::optional<std::string> fromUTF16(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return std::nullopt;
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUTF8(out, c);
    }
    return out;
}

bool isValidUTF8(std::string_view text) {
    // Runs of ASCII eight bytes at a time: an XMP packet is mostly ASCII with a few accented
    // letters, which a check of the whole text for ASCII alone would send down the slow path.
    std::size_t i = 0;
    char32_t c;
    while (i < text.size()) {
        for (std::uint64_t word = 0; i + 8 <= text.size(); i += 8) {
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080u) break;
        }
        if (i >= text.size()) break;
        if (!decodeAt(text, i, c)) return false;
    }
    return true;
}

std::u32string toUTF32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        out.push_back(decodeAt(text, i, c) ? c : replacementCharacter);
    }
    return out;
}

void appendUTF8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string toUTF8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) appendUTF8(out, c);
    return out;
}

std::size_t codePointCount(std::string_view text) {
    std::size_t n = 0, i = 0;
    char32_t c;
    while (i < text.size()) {
        decodeAt(text, i, c);
        ++n;
    }
    return n;
}

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> out;
    if (oneByteClusters(text)) {
        out.resize(text.size() + 1);
        for (std::size_t i = 0; i <= text.size(); ++i) out[i] = i;
        return out;
    }
    // No more boundaries than bytes: one allocation whichever way finds them.
    out.reserve(text.size() + 1);
    if (forEachLatinCluster(text, [&](std::size_t at) { out.push_back(at); })) {
        out.push_back(text.size());
        return out;
    }
    out.clear();
    if (forEachLoneCharacter(text, [&](std::size_t at) { out.push_back(at); })) {
        out.push_back(text.size());
        return out;
    }
    out.assign(1, 0);
    forEachBoundary(text, [&](std::size_t b) {
        out.push_back(b);
        return true;
    });
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    if (oneByteClusters(text)) return text.size();
    std::size_t latin = 0;
    if (forEachLatinCluster(text, [&](std::size_t) { ++latin; })) return latin;
    std::size_t lone = 0;
    if (forEachLoneCharacter(text, [&](std::size_t) { ++lone; })) return lone;
    std::size_t n = 0;
    forEachBoundary(text, [&](std::size_t) {
        ++n;
        return true;
    });
    return n;
}

std::string_view prefixFittingBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t fit = 0;
    forEachBoundary(text, [&](std::size_t b) {
        if (b > maxBytes) return false;
        fit = b;
        return true;
    });
    return text.substr(0, fit);
}

namespace {

// The collation locale as POSIX picks it: LC_ALL, then LC_COLLATE, then LANG; "C" and "POSIX"
// mean the root collation. "it_IT.UTF-8@euro" names the locale "it_IT".
icu::Locale collationLocale() {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string tag(value);
        tag = tag.substr(0, tag.find_first_of(".@"));
        if (tag.empty() || tag == "C" || tag == "POSIX") return icu::Locale::getRoot();
        return icu::Locale(tag.c_str());
    }
    return icu::Locale::getRoot();
}

std::unique_ptr<icu::Collator> makeFileNameCollator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(), status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !collator) throw std::runtime_error("ICU file-name collator unavailable");
    }
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU file-name collator unavailable");
    return collator;
}

// A collator is not safe to share between threads; each thread keeps its own.
icu::Collator& fileNameCollator() {
    thread_local const std::unique_ptr<icu::Collator> collator = makeFileNameCollator();
    return *collator;
}

}  // namespace

std::weak_ordering compareFileNames(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        fileNameCollator().compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a <=> b;
    if (result == UCOL_LESS) return std::weak_ordering::less;
    if (result == UCOL_GREATER) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::strong_ordering orderFileNames(std::string_view a, std::string_view b) {
    const std::weak_ordering collated = compareFileNames(a, b);
    if (collated < 0) return std::strong_ordering::less;
    if (collated > 0) return std::strong_ordering::greater;
    return a <=> b;
}

std::string fileNameSortKey(std::string_view name) {
    // Ill-formed bytes become U+FFFD here as they do in compareUTF8.
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    icu::Collator& collator = fileNameCollator();
    std::string key(static_cast<std::size_t>(text.length()) * 4 + 16, '\0');
    for (;;) {
        const int32_t length =
            collator.getSortKey(text, reinterpret_cast<std::uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        if (length <= 0) return std::string(name);
        if (static_cast<std::size_t>(length) <= key.size()) {
            key.resize(static_cast<std::size_t>(length));
            return key;
        }
        key.resize(static_cast<std::size_t>(length));
    }
}

}  // namespace varnelt::unicode
