/*
 * Checks that FileGenerations keeps a separate count for each path, starting at 0, and loses no
 * bump when threads race.
 */
#include "photo_file/file_generations.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace varnelt {
namespace {

TEST(FileGenerations, countsTheBumpsOfEachPath) {
    test::TempDir dir;  // a path no other test uses
    auto photo = dir / "IMG_0001.jpg";
    EXPECT_EQ(FileGenerations::generation(photo), 0);
    FileGenerations::bump(photo);
    // The string form must reach the same counter as the path form.
    FileGenerations::bump(photo.string());
    EXPECT_EQ(FileGenerations::generation(photo), 2);
    EXPECT_EQ(FileGenerations::generation(dir / "IMG_0002.jpg"), 0);
}

TEST(FileGenerations, countsEveryBumpFromManyThreads) {
    test::TempDir dir;
    auto photo = dir / "IMG_0003.jpg";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) FileGenerations::bump(photo);
        });
    // The count is read only after the joins, when the 8 threads have made their 1000 bumps each.
    for (auto& t : threads) t.join();
    EXPECT_EQ(FileGenerations::generation(photo), 8000);
}

}  // namespace
}  // namespace varnelt
