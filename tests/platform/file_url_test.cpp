/*
 * Checks both directions between paths and file URLs: pairs that must convert each way, then input
 * to refuse, where toPath gives an empty result and fromPath throws.
 */
#include "platform/file_url.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace varnelt {
namespace {

TEST(FileURL, encodesWhatAPathMayNotHoldAndReadsItBack) {
    struct Case {
        std::string path;
        std::string url;
    };
    const Case cases[] = {
        {"/tmp/IMG_0001.JPG", "file:///tmp/IMG_0001.JPG"},
        {"/Foto/Mare 2024/Città #1?.jpg", "file:///Foto/Mare%202024/Citt%C3%A0%20%231%3F.jpg"},
        {"/a/100%/[x]{y}", "file:///a/100%25/%5Bx%5D%7By%7D"},
        {"/a/b;c=d:e@f+g,h!$&'()*~", "file:///a/b;c=d:e@f+g,h!$&'()*~"},
        {"/", "file:///"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileURL::fromPath(c.path), c.url) << c.path;
        EXPECT_EQ(FileURL::toPath(c.url), std::filesystem::path(c.path)) << c.url;
    }
    // The scheme's case does not matter, nor that of hex digits, and an escaped slash separates
    // folders like a plain one.
    EXPECT_EQ(FileURL::toPath("FILE:///x%2fy"), std::filesystem::path("/x/y"));
}

TEST(FileURL, refusesOtherSchemesHostsRelativePathsQueriesAndNUL) {
    for (std::string_view url :
         {"", "file://", "file:", "file:/tmp/x", "file:tmp/x", "file://host/tmp/x", "file://localhost/tmp/x",
          "http:///tmp/x", "files:///tmp/x", "file:///tmp/x?y", "file:///tmp/x#y", "file:///tmp/a b",
          "file:///tmp/%00x", "file:///tmp/%4", "file:///tmp/%zz", "file:///tmp/\xC3\xA0"}) {
        EXPECT_FALSE(FileURL::toPath(url)) << url;
    }
    EXPECT_THROW(FileURL::fromPath("relative/x.jpg"), std::invalid_argument);
    EXPECT_THROW(FileURL::fromPath(""), std::invalid_argument);
    // The explicit length keeps the NUL; without it the string would end at "/a", a valid path.
    EXPECT_THROW(FileURL::fromPath(std::string("/a\0b", 4)), std::invalid_argument);
}

}  // namespace
}  // namespace varnelt
