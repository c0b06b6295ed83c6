/*
 * Checks Regex, which searches UTF-8 text and reports matches as byte offsets. Matches hold
 * offsets, so reading a group takes the searched text again. The tests go from searching and
 * matching at one place to replacement templates, escaping and patterns that do not compile. The
 * last ones cover what is shared or limited: the time limit on user patterns, the cache used by
 * several threads, and copies of one pattern.
 */
#include "platform/regex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace varnelt;
using namespace std::chrono_literals;

namespace {
using Range = std::pair<std::size_t, std::size_t>;

// The matches as pairs of byte offsets, the end being one past the last byte.
std::vector<Range> ranges(const Regex& re, std::string_view text) {
    std::vector<Range> out;
    for (const auto& m : re.allMatches(text)) out.emplace_back(m.begin(), m.end());
    return out;
}
}  // namespace

TEST(Regex, reportsMatchesAsByteOffsetsInMultiByteText) {
    struct Case {
        const char* pattern;
        unsigned flags;
        std::string text;
        std::vector<Range> expected;
    };
    // In the first case à takes two bytes, so the space is byte 6 and the braces span 7 to 13. In
    // the last, the empty matches fall at 0 and 2, never at 1, which is inside the é.
    const std::vector<Case> cases = {
        {"\\{([^{}]*)\\}", Regex::none, "città {anno}", {{7, 13}}},
        {"à", Regex::none, "àèà", {{0, 2}, {4, 6}}},
        {"\\p{L}+", Regex::none, "日本 語", {{0, 6}, {7, 10}}},
        {".", Regex::none, "a\U0001F600b", {{0, 1}, {1, 5}, {5, 6}}},
        {"CITTÀ", Regex::caseInsensitive, "la città", {{3, 9}}},
        {"a.b", Regex::none, "a\nb", {}},
        {"a.b", Regex::dotMatchesLineSeparators, "a\nb", {{0, 3}}},
        {"^x", Regex::none, "x\nx", {{0, 1}}},
        {"^x", Regex::anchorsMatchLines, "x\nx", {{0, 1}, {2, 3}}},
        {"a b # comment", Regex::allowCommentsAndWhitespace, "xab", {{1, 3}}},
        {"x*", Regex::none, "é", {{0, 0}, {2, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ranges(Regex(c.pattern, c.flags), c.text), c.expected) << c.pattern;
}

TEST(Regex, givesGroupsThatDidNotTakePartAsAbsent) {
    const std::string text = "€ b";
    auto m = Regex("(a)|(b)").firstMatch(text);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->matched(1));
    EXPECT_TRUE(m->matched(2));
    // An absent group reads as empty text, so only matched tells it from a group that matched
    // nothing.
    EXPECT_EQ(m->group(text, 1), "");
    EXPECT_EQ(m->group(text, 2), "b");
    // The euro sign takes three bytes and the space one, which puts b at 4.
    EXPECT_EQ(m->begin(), 4u);
    // A group number the pattern does not have counts as unmatched and does not throw.
    EXPECT_FALSE(m->matched(3));
}

TEST(Regex, searchesFromAByteOffset) {
    const Regex re("é");
    const std::string text = "éé";
    // Byte 1 is inside the first é, so the search goes on from the next character, at 2.
    EXPECT_EQ(re.firstMatch(text, 1)->begin(), 2u);
    EXPECT_FALSE(re.firstMatch(text, 3));
    // A start beyond the end gives no match, not an error.
    EXPECT_FALSE(re.firstMatch(text, 99));
    // A stray continuation byte is a character of its own and may start a match.
    const std::string stray =
        "a\x80\x80"
        "b";
    // The stray bytes read as U+FFFD, and the second one, at 2, stands right before the b. The
    // literal is split because \x80b would be taken as a single hex escape.
    EXPECT_EQ(Regex("\\x{FFFD}b").firstMatch(stray, 2)->begin(), 2u);
}

// A match tried at one place is the one a search would find there, looking behind that place,
// and nothing when the pattern does not match right there.
TEST(Regex, matchesAtOnePlaceAsASearchFromThereWould) {
    const Regex re("(?<=\\s)ab\\s*=\\s*\"([^\"]*)\"");
    // The three "ab" start at bytes 1, 8 and 20. The ideographic space before the last takes bytes
    // 17 to 19.
    const std::string text = "xab=\"1\" ab = \"2\" \u3000ab=\"3\"";
    EXPECT_FALSE(re.matchAt(text, 1)) << "no white space before it";
    const auto second = re.matchAt(text, 8);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->begin(), 8u);
    EXPECT_EQ(second->group(text, 1), "2");
    EXPECT_EQ(re.matchAt(text, 20)->group(text, 1), "3") << "an ideographic space before it";
    EXPECT_FALSE(re.matchAt(text, 7)) << "a search from there would find the next one";
    EXPECT_FALSE(re.matchAt(text, 19)) << "inside a character";
    EXPECT_FALSE(re.matchAt(text, text.size() + 1));
    // The matcher goes back to the pool as it was: searches still see the whole text.
    EXPECT_EQ(Regex::cached("^x").firstMatch(text)->begin(), 0u);
    const Regex& cached = Regex::cached("^ab");
    // The text does have "ab" at 8, so this would match if ^ took the given place for the start of
    // the text.
    EXPECT_FALSE(cached.matchAt(text, 8)) << "anchors see the text before the place";
    EXPECT_FALSE(cached.firstMatch(text, 8));
    EXPECT_EQ(Regex::cached("b").matchAt(text, 2)->begin(), 2u);
    EXPECT_EQ(Regex::cached("b").firstMatch(text)->begin(), 2u);
}

TEST(Regex, matchesWholeOnlyWhenEveryByteTakesPart) {
    EXPECT_TRUE(Regex("\\d{4}").matchesWhole("2024"));
    // Four of the five digits would match in a search, but the fifth is left over.
    EXPECT_FALSE(Regex("\\d{4}").matchesWhole("20245"));
    EXPECT_TRUE(Regex("a*").matchesWhole(""));
}

TEST(Regex, replacesWithGroupsAndKeepsOtherBytesUnchanged) {
    // The invalid byte outside the matches must come through untouched.
    const std::string text = "\xFF città=1, è=22";
    EXPECT_EQ(Regex("(\\p{L}+)=(\\d+)").replaceAll(text, "$2:$1"), "\xFF 1:città, 22:è");
    EXPECT_EQ(Regex("(?<k>\\p{L}+)=\\d+").replaceAll(text, "${k}"), "\xFF città, è");
    // A backslash makes the dollar plain text, so no group is inserted.
    EXPECT_EQ(Regex("=").replaceAll("a=b", "\\$1"), "a$1b");
    EXPECT_EQ(Regex("(a)").replaceAll("a", "$10"), "a0");  // only as many digits as name a group
    EXPECT_EQ(Regex("z").replaceAll("abc", "y"), "abc");
    // A reference to a group the pattern lacks throws; it is neither left in the text nor replaced
    // by nothing.
    EXPECT_THROW(Regex("(a)").replaceAll("a", "$2"), RegexError);
    EXPECT_THROW(Regex("(a)").replaceAll("a", "$x"), RegexError);
}

TEST(Regex, expandsATemplateForOneMatchOnly) {
    const Regex re("(\\d)(\\d)");
    const std::string text = "a12b34";
    const auto matches = re.allMatches(text);
    ASSERT_EQ(matches.size(), 2u);
    std::string out = "<";
    // The second match is "34", so $2$1 gives 43, and the escaped dollar leaves $0 as text. The
    // result is added after what the string already holds, and the text between matches is not
    // copied.
    re.appendReplacement(out, text, matches[1], "$2$1\\$0");
    EXPECT_EQ(out, "<43$0");
    EXPECT_THROW(re.appendReplacement(out, text, matches[0], "$"), RegexError);
    EXPECT_THROW(re.appendReplacement(out, text, matches[0], "$3"), RegexError);
}

TEST(Regex, escapesEveryMetacharacterSoThatATextMatchesOnlyItself) {
    std::string ascii;
    // Collects the printable ASCII characters, from the space to the tilde.
    for (char c = 0x20; c < 0x7F; ++c) ascii.push_back(c);
    for (const std::string& text :
         {ascii, std::string("a.b*c"), std::string("\\Q(x)\\E"), std::string("città [é]{2}")}) {
        SCOPED_TRACE(text);
        const Regex re(escapePattern(text));
        EXPECT_TRUE(re.matchesWhole(text));
        // With its first character gone, the text no longer holds all that the pattern asks for.
        EXPECT_FALSE(re.contains(text.substr(1)));
    }
    EXPECT_FALSE(Regex(escapePattern("a.c")).contains("abc"));
    // The underscore gets a backslash but the space does not, so an escaped text fits only
    // patterns compiled without allowCommentsAndWhitespace, which ignores plain spaces.
    EXPECT_EQ(escapePattern("IMG_1 d"), "IMG\\_1 d");
}

TEST(Regex, refusesAPatternThatDoesNotCompile) {
    EXPECT_THROW(Regex("(unclosed"), RegexError);
    EXPECT_THROW(Regex("[z-a]"), RegexError);
    EXPECT_THROW(Regex::cached("*"), RegexError);
    // An empty pattern is refused as well, although it could match anywhere.
    EXPECT_THROW(Regex(""), RegexError);
}

TEST(Regex, stopsAUserPatternThatRunsPastItsTimeLimit) {
    // The nested repeats can divide a run of letters in a number of ways that doubles with each
    // one more. With 40 of them and a b that blocks the $, trying them all would take far longer
    // than 50 ms.
    const Regex re = Regex::fromUser("(a+)+$", Regex::none, 50ms);
    const std::string text = std::string(40, 'a') + "b";
    EXPECT_THROW(re.contains(text), RegexTimeout);
    EXPECT_THROW(re.replaceAll(text, "x"), RegexTimeout);
    // The limit applies per search, and a quick one still succeeds afterwards.
    EXPECT_TRUE(re.contains("aaa"));
}

TEST(Regex, sharesACachedPatternAcrossThreads) {
    const Regex& first = Regex::cached("(\\p{L}+)-(\\d+)", Regex::caseInsensitive);
    // The same pattern and flags give the same object, and the flags are part of the key, as the
    // next line shows.
    EXPECT_EQ(&first, &Regex::cached("(\\p{L}+)-(\\d+)", Regex::caseInsensitive));
    EXPECT_NE(&first, &Regex::cached("(\\p{L}+)-(\\d+)"));

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                // The first number is unique to thread and round, since i stays below 1000, so a
                // result that leaked from another thread would not fit.
                const std::string text = "città-" + std::to_string(t * 1000 + i) + " è-" + std::to_string(i);
                const auto& re = Regex::cached("(\\p{L}+)-(\\d+)", Regex::caseInsensitive);
                const auto all = re.allMatches(text);
                // The count is tested first, so the two elements are read only if they exist.
                if (all.size() != 2 || all[0].group(text, 2) != std::to_string(t * 1000 + i) ||
                    all[1].group(text, 1) != "è")
                    ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Regex, copiesShareTheCompiledPattern) {
    Regex a("b+");
    // The copy is taken before the move, and the moved-from object is not used again.
    Regex b = a;
    Regex c = std::move(a);
    EXPECT_EQ(b.pattern(), "b+");
    EXPECT_EQ(c.firstMatch("abbc")->end(), 3u);
}
