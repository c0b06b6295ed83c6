#include "rename/blocked_name.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

using Kind = NameToken::Kind;

TEST(BlockedName, cutsABaseIntoAlternatingBlocksAndSeparators) {
    const std::vector<std::string> underscoreHyphen = {"_", "-"};
    struct Case {
        std::string base;
        std::vector<std::string> separators;
        std::vector<NameToken> tokens;
    };
    const std::vector<Case> cases = {
        {"IMG_0042-edit",
         underscoreHyphen,
         {{Kind::block, "IMG"},
          {Kind::separator, "_"},
          {Kind::block, "0042"},
          {Kind::separator, "-"},
          {Kind::block, "edit"}}},
        // Adjacent separators merge into one token.
        {"one_-two", underscoreHyphen, {{Kind::block, "one"}, {Kind::separator, "_-"}, {Kind::block, "two"}}},
        // The longest separator wins over one it begins with, whatever the order given.
        {"A - B", {" ", " - "}, {{Kind::block, "A"}, {Kind::separator, " - "}, {Kind::block, "B"}}},
        {"_a", underscoreHyphen, {{Kind::separator, "_"}, {Kind::block, "a"}}},
        {"a-", underscoreHyphen, {{Kind::block, "a"}, {Kind::separator, "-"}}},
        {"IMG_1", {}, {{Kind::block, "IMG_1"}}},
        {"IMG_1", {"", ""}, {{Kind::block, "IMG_1"}}},
        {"", underscoreHyphen, {}},
        // Whole characters only: "e" is no separator inside "e" + U+0301.
        {"cafe\u0301e", {"e"}, {{Kind::block, "cafe\u0301"}, {Kind::separator, "e"}}},
        // Separators compare by canonical equivalence.
        {"x\u00E9y", {"e\u0301"}, {{Kind::block, "x"}, {Kind::separator, "\u00E9"}, {Kind::block, "y"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const auto split = BlockedName::split(c.base, c.separators);
        EXPECT_EQ(split.tokens, c.tokens);
        EXPECT_EQ(split.text(), c.base);
    }
    EXPECT_EQ(BlockedName::split("IMG_0042-edit", underscoreHyphen).blocks(),
              (std::vector<std::string>{"IMG", "0042", "edit"}));
    EXPECT_EQ(BlockedName::defaultSeparators(), (std::vector<std::string>{"_", "-", " ", "."}));
}

// Separators of one ASCII byte each cut ASCII bases byte by byte; a separator that is not one
// byte (absent from these bases) sends the same bases the long way, which must agree.
TEST(BlockedName, cutsByBytesAsByWholeCharacters) {
    const std::vector<std::string> bytes = {"_", "-", " ", "."};
    const std::vector<std::string> characters = {"_", "-", " ", ".", "\u2013"};
    for (const std::string base : {"IMG_0042-edit", "20240601-180000_A_Genova_0001", "__a--b  c..", "_", "-x-", "plain",
                                   "a_b\nc", "tab\there", "a._-b", ""}) {
        SCOPED_TRACE(base);
        const auto quick = BlockedName::split(base, bytes);
        EXPECT_EQ(quick, BlockedName::split(base, characters));
        EXPECT_EQ(quick.text(), base);
        for (const auto& token : quick.tokens) EXPECT_FALSE(token.text.empty());
    }
}

TEST(BlockedName, findsTheNthBlockFromEitherEnd) {
    const auto name = BlockedName::split("_IMG_0042-edit", {"_", "-"});  // separator first: blocks at 1, 3, 5
    struct Case {
        std::int64_t n;
        std::optional<std::size_t> token;
    };
    const std::vector<Case> cases = {{0, 1},
                                     {2, 5},
                                     {3, std::nullopt},
                                     {-1, 5},
                                     {-3, 1},
                                     {-4, std::nullopt},
                                     {INT64_MIN, std::nullopt},
                                     {INT64_MAX, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(name.blockTokenIndex(c.n), c.token) << c.n;
    EXPECT_EQ(BlockedName::split("", {"_"}).blockTokenIndex(0), std::nullopt);
    EXPECT_EQ(BlockedName::split("", {"_"}).blockTokenIndex(-1), std::nullopt);
}

}  // namespace
}  // namespace varnelt
