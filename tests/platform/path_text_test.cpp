#include "platform/path_text.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

TEST(PathText, OnlyValidUTF8NamesAreStorable) {
    struct Case {
        std::string path;
        bool storable;
    };
    const Case cases[] = {
        {"/shoot/IMG_0001.JPG", true},
        {"/shoot/caf\xC3\xA9.jpg", true},    // é as UTF-8
        {"/shoot/caf\xE9.jpg", false},       // é as Latin-1, as old cards write it
        {"/sc\xE9ne/IMG_0001.JPG", false},   // a folder's byte counts too
        {"/shoot/\xED\xA0\x80.jpg", false},  // an encoded surrogate
        {"", true},
    };
    for (const auto& c : cases) { EXPECT_EQ(isStorableAsText(std::filesystem::path(c.path)), c.storable) << c.path; }
}

// What cannot be text shows byte by byte; text stays as it is, and no two names look alike.
TEST(PathText, NamesThatAreNotTextPrintEscaped) {
    struct Case {
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {"/shoot/caf\xC3\xA9.jpg", "/shoot/caf\xC3\xA9.jpg"},
        {"/shoot/caf\xE9.jpg", "/shoot/caf\\xE9.jpg"},
        {"/shoot/caf\\xE9.jpg", "/shoot/caf\\\\xE9.jpg"},  // a backslash in the name itself
        {"/shoot/\xED\xA0\x80.jpg", "/shoot/\\xED\\xA0\\x80.jpg"},
        {"/shoot/\xEF\xBF\xBD\xC3.jpg", "/shoot/\xEF\xBF\xBD\\xC3.jpg"},  // U+FFFD, then a cut sequence
        {"a\nb\x7F", "a\\x0Ab\\x7F"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string shown = escapedPathText(std::filesystem::path(c.path));
        EXPECT_EQ(shown, c.shown) << c.path;
        EXPECT_TRUE(isStorableAsText(std::filesystem::path(shown))) << c.path;
    }
}

}  // namespace
}  // namespace varnelt
