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

}  // namespace
}  // namespace varnelt
